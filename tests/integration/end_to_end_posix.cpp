// The fixture on Linux: libWendleBusiness.so linked, the software component
// loaded by the component runtime over a key store of the test PKI, the
// cache folder under a private XDG_DATA_HOME, a cpp-httplib server.
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>

#include "end_to_end.h"

namespace wendle::test {

EndToEndTest::EndToEndTest()
    : pki_(TestPki::Get()),
      data_home_("XDG_DATA_HOME", root_.Sub("data-home")),
      softkey_dir_("WENDLE_SOFTKEY_DIR", root_.Sub("softkey")),
      component_("WENDLE_CERT_COMPONENT", std::nullopt),
      store_(root_.Sub("softkey")) {
  for (const char* path : {"/adapter", "/notices"}) {
    const bool adapter = std::string(path) == "/adapter";
    server_.server().Get(path, [this, adapter](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto& answer = adapter ? adapter_answer_ : notice_answer_;
      res.status = answer.first;
      res.set_content(answer.second, "text/xml");
    });
  }
}

EndToEndTest::~EndToEndTest() = default;

void EndToEndTest::SetUp() {
  const char* host_dir = std::getenv(kHostDirVariable);
  ASSERT_NE(host_dir, nullptr);
  // The library finds the settings file by the executable's own path.
  ASSERT_EQ(std::filesystem::read_symlink("/proc/self/exe").parent_path().string(), host_dir);
  quillane_path_ = std::string(host_dir) + "/data/quillane.ini";

  store_.AddStandardUser(pki_);
  ASSERT_TRUE(server_.Start());
  WriteFile(quillane_path_, "[WLAN]\r\nAdapterAdress=" + server_.Url("/adapter") +
                                "\r\nAdapterServerCert=" + pki_.adapter().Base64() + "\r\n");
}

void EndToEndTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove(quillane_path_, ec);
}

int EndToEndTest::GetConfigFromAdapter(const char* key_id) const {
  return ::GetConfigFromAdapter(key_id);
}
int EndToEndTest::GetMsgListFromMsgServer(char* server_time) const {
  return ::GetMsgListFromMsgServer(server_time);
}
int EndToEndTest::GetMsgContentFromCacheFile(_MsgList_*& list) const {
  return ::GetMsgContentFromCacheFile(list);
}
void EndToEndTest::ReleaseMsgContentMemory(_MsgList_* list) const {
  ::ReleaseMsgContentMemory(list);
}
int EndToEndTest::DeleteMsgFromCacheFile(const char* id) const {
  return ::DeleteMsgFromCacheFile(id);
}

void EndToEndTest::AddUserCert(const std::string& device, const std::string& name,
                               const PkiCert& cert) {
  store_.AddUserCert(device, name, cert);
}

void EndToEndTest::AnswerAdapter(int status, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  adapter_answer_ = {status, std::move(body)};
}

void EndToEndTest::AnswerNotices(int status, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  notice_answer_ = {status, std::move(body)};
}

std::string EndToEndTest::ServerUrl(const std::string& path_and_query) const {
  return server_.Url(path_and_query);
}

std::vector<ServerRequest> EndToEndTest::RequestsTo(const std::string& path) const {
  std::vector<ServerRequest> out;
  for (RecordedRequest& r : server_.Requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::string EndToEndTest::CacheDir() const { return root_.Sub("data-home") + "/Tarvel/Wendle/"; }

bool EndToEndTest::FileIdentity(const std::string& path, std::uint64_t* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *id = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

std::string EndToEndTest::Today() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buffer[64];
  strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

}  // namespace wendle::test
