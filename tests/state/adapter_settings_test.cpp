// The adapter settings file "quillane.ini", found the real way: a small host
// program is copied into a temporary folder and run there, so the library
// looks beside that copy's executable and in its "data" folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_env.h"

extern char** environ;

namespace wendle {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

struct HostRun {
  int exit_code = -1;
  std::string out;
};

// Runs |exe| with |args| and collects its standard output.
HostRun RunHost(const std::string& exe, const std::vector<std::string>& args) {
  HostRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  }
  ::close(fds[0]);
  return run;
}

// Every file below |dir|, as paths relative to it.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class AdapterSettingsTest : public ::testing::Test {
 protected:
  AdapterSettingsTest() {
    // The real path of the folder, as the process sees its own executable.
    app_ = fs::canonical(tmp_.path()).string() + "/app";
    fs::create_directories(app_);
    host_ = app_ + "/host";
    fs::copy_file(WENDLE_ADAPTER_SETTINGS_HOST, host_);
    fs::permissions(host_, fs::perms::owner_all);
  }

  std::string Beside() const { return app_ + "/quillane.ini"; }
  std::string InData() const { return app_ + "/data/quillane.ini"; }

  // The host's "get": {url, cert}.
  std::pair<std::string, std::string> Get() {
    HostRun run = RunHost(host_, {"get"});
    EXPECT_EQ(run.exit_code, 0);
    std::string url;
    std::string cert;
    size_t url_at = run.out.find("url=");
    size_t cert_at = run.out.find("\ncert=");
    if (url_at == 0 && cert_at != std::string::npos && run.out.back() == '\n') {
      url = run.out.substr(4, cert_at - 4);
      cert = run.out.substr(cert_at + 6, run.out.size() - cert_at - 7);
    } else {
      ADD_FAILURE() << "unexpected output: " << run.out;
    }
    return {url, cert};
  }
  std::string Path() {
    HostRun run = RunHost(host_, {"path"});
    EXPECT_EQ(run.exit_code, 0);
    return run.out;
  }
  // Whether SetAdapterCertConfig reported the certificate written.
  bool Set(const std::string& cert) {
    HostRun run = RunHost(host_, {"set", cert});
    EXPECT_EQ(run.exit_code, 0);
    return run.out == "written=1\n";
  }

  TempDir tmp_;
  LogCapture log_;
  std::string app_;
  std::string host_;
};

TEST_F(AdapterSettingsTest, FileBesideTheExecutableWinsOverData) {
  WriteFile(Beside(), "[WLAN]\nAdapterAdress=http://beside/\nAdapterServerCert=MIIBESIDE\n");
  const std::string data = "[WLAN]\nAdapterAdress=http://data/\nAdapterServerCert=MIIDATA\n";
  WriteFile(InData(), data);

  EXPECT_EQ(Path(), "path=" + Beside() + "\n");
  EXPECT_EQ(Get(), std::make_pair(std::string("http://beside/"), std::string("MIIBESIDE")));
  EXPECT_TRUE(Set("MIIRENEWED"));
  EXPECT_EQ(ReadFileOrEmpty(Beside()),
            "[WLAN]\nAdapterAdress=http://beside/\nAdapterServerCert=MIIRENEWED\n");
  EXPECT_EQ(ReadFileOrEmpty(InData()), data);

  EXPECT_TRUE(log_.Has(1, "[GetCertQuillaneConfigFile: Module path " + host_ + "]"));
  EXPECT_TRUE(log_.Has(1, "[GetAdapterUrlConfig]quillane.ini path," + Beside()));
  EXPECT_TRUE(log_.Has(1, "[SetAdapterCertConfig]WritePrivateProfileString ok"));
}

TEST_F(AdapterSettingsTest, FileOnlyInDataIsReadAndWrittenThere) {
  WriteFile(InData(), "[WLAN]\nAdapterAdress=http://data/\nAdapterServerCert=MIIDATA\n");

  EXPECT_EQ(Path(), "path=" + InData() + "\n");
  EXPECT_EQ(Get(), std::make_pair(std::string("http://data/"), std::string("MIIDATA")));
  EXPECT_TRUE(Set("MIIRENEWED"));
  EXPECT_EQ(Get(), std::make_pair(std::string("http://data/"), std::string("MIIRENEWED")));
  EXPECT_EQ(ReadFileOrEmpty(InData()),
            "[WLAN]\nAdapterAdress=http://data/\nAdapterServerCert=MIIRENEWED\n");
  EXPECT_FALSE(test::FileExists(Beside()));
  EXPECT_TRUE(log_.Has(1, "[GetAdapterUrlConfig]quillane.ini path," + InData()));
}

TEST_F(AdapterSettingsTest, WithoutTheFileReadsAreEmptyAndNothingIsCreated) {
  EXPECT_EQ(Path(), "path=\n");
  EXPECT_EQ(Get(), std::make_pair(std::string(), std::string()));
  EXPECT_FALSE(Set("MIIRENEWED"));
  EXPECT_EQ(Listing(app_), std::vector<std::string>{"host"});
  EXPECT_TRUE(log_.Has(3, "[GetAdapterUrlConfig]not get quillane.ini path"));
  EXPECT_TRUE(log_.Has(3, "[SetAdapterCertConfig]not get quillane.ini path"));
  EXPECT_FALSE(log_.Has("WritePrivateProfileString"));

  // An empty "data" folder is no settings file either.
  fs::create_directories(app_ + "/data");
  EXPECT_FALSE(Set("MIIRENEWED"));
  EXPECT_EQ(Listing(app_), (std::vector<std::string>{"data", "host"}));
}

TEST_F(AdapterSettingsTest, RenewedCertificateIsReadBackAndTheRestIsUnchanged) {
  const std::string before =
      "; settings of the sibling product\r\n"
      "[General]\r\n"
      "AdapterServerCert=NOT-THIS-ONE\r\n"
      "\r\n"
      "[WLAN]\r\n"
      "AdapterAdress = http://adapter.example:8080/get?x=1\r\n"
      "adapterservercert=MIIOLD\r\n"
      "Other=kept\r\n"
      "\r\n"
      "[Tail]\r\n"
      "Key=value\r\n";
  WriteFile(Beside(), before);

  EXPECT_TRUE(Set("MIIRENEWED+/="));
  EXPECT_EQ(Get(), std::make_pair(std::string("http://adapter.example:8080/get?x=1"),
                                  std::string("MIIRENEWED+/=")));
  std::string expected = before;
  expected.replace(expected.find("adapterservercert=MIIOLD"), 24,
                   "AdapterServerCert=MIIRENEWED+/=");
  EXPECT_EQ(ReadFileOrEmpty(Beside()), expected);
}

// No certificate can add lines to the settings file: one with a line break
// is refused, the file is left as it was, and the failed write is logged.
TEST_F(AdapterSettingsTest, CertificateWithLineBreakIsRefusedAndLogged) {
  const std::string before = "[WLAN]\nAdapterAdress=http://adapter/\nAdapterServerCert=MIIOLD\n";
  WriteFile(Beside(), before);

  EXPECT_FALSE(Set("MIINEW\n[WLAN]\nAdapterAdress=http://evil/"));
  EXPECT_EQ(ReadFileOrEmpty(Beside()), before);
  EXPECT_TRUE(log_.Has(3, "[SetAdapterCertConfig]WritePrivateProfileString error"));
  EXPECT_TRUE(log_.Has(3, "[SetAdapterCertConfig]AdapterServerCert not written to " + Beside() +
                              ", the value holds a line break."));
  EXPECT_FALSE(log_.Has("[SetAdapterCertConfig]WritePrivateProfileString ok"));
  EXPECT_EQ(Get(), std::make_pair(std::string("http://adapter/"), std::string("MIIOLD")));
}

// The module path fits a buffer of 260 characters: a host whose executable
// path is 259 characters long finds the settings file beside it, one of 260
// characters finds none.
TEST_F(AdapterSettingsTest, ModulePathOfUpTo259CharactersIsUsed) {
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    // Folders of at most 100 characters each, so no name passes the system's bound.
    std::string folder = fs::canonical(tmp_.path()).string() + "/" + std::to_string(length);
    const size_t folder_length = length - std::string("/host").size();
    ASSERT_LT(folder.size() + 1, folder_length);
    while (folder.size() < folder_length) {
      const size_t rest = folder_length - folder.size();  // "/" and a name, never an empty one
      const size_t name = rest <= 101 ? rest - 1 : (rest == 102 ? 99 : 100);
      folder += "/" + std::string(name, 'p');
    }
    const std::string host = folder + "/host";
    ASSERT_EQ(host.size(), length);
    fs::create_directories(folder);
    fs::copy_file(WENDLE_ADAPTER_SETTINGS_HOST, host);
    fs::permissions(host, fs::perms::owner_all);
    WriteFile(folder + "/quillane.ini", "[WLAN]\nAdapterAdress=http://adapter/\n");

    HostRun run = RunHost(host, {"path"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, length < 260 ? "path=" + folder + "/quillane.ini\n" : "path=\n");
  }
}

TEST_F(AdapterSettingsTest, LongCertificateIsReadCutToItsBuffer) {
  WriteFile(Beside(), "[WLAN]\nAdapterAdress=http://adapter/\nAdapterServerCert=" +
                          std::string(3000, 'M') + "\n");
  EXPECT_EQ(Get().second, std::string(2599, 'M'));
}

}  // namespace
}  // namespace wendle
