// The fixture of the end-to-end tests (tests/integration/end_to_end.h) on
// Windows: WendleBusiness.dll loaded by its decorated exports, the
// component created by COM from its registration over a private copy of the
// test PKI's key store, the system's own per-user cache folder and the
// settings file beside this program (so these tests run one at a time), a
// Winsock server.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "end_to_end.h"

namespace wendle::test {

namespace fs = std::filesystem;

namespace {

fs::path ExecutableFolder() {
  char path[MAX_PATH] = {0};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

}  // namespace

EndToEndTest::EndToEndTest()
    : pki_(TestPki::Get()),
      store_dir_(root_.Sub("softkey")),
      softkey_dir_("WENDLE_SOFTKEY_DIR", store_dir_) {}

EndToEndTest::~EndToEndTest() = default;

void EndToEndTest::SetUp() {
  ASSERT_TRUE(dll_.loaded()) << "WendleBusiness.dll: error " << dll_.load_error();
  // A private copy of the key store: tests add certificates to it.
  std::error_code ec;
  fs::copy(PkiDir() + "/store", store_dir_, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << "copying the key store: " << ec.message();
  // Each test starts without the library's files.
  fs::remove(HeadPath(), ec);
  fs::remove(CachePath(), ec);
  ASSERT_TRUE(server_.Start());
  quillane_path_ = (ExecutableFolder() / "data" / "quillane.ini").string();
  WriteFile(quillane_path_, "[WLAN]\r\nAdapterAdress=" + server_.Url("/adapter") +
                                "\r\nAdapterServerCert=" + pki_.adapter().Base64() + "\r\n");
  AnswerAdapter(404, "");
  AnswerNotices(404, "");
}

void EndToEndTest::TearDown() {
  server_.Stop();
  std::error_code ec;
  fs::remove(quillane_path_, ec);
  fs::remove(HeadPath(), ec);
  fs::remove(CachePath(), ec);
}

int EndToEndTest::GetConfigFromAdapter(const char* key_id) const {
  return dll_.GetConfigFromAdapter(key_id);
}
int EndToEndTest::GetMsgListFromMsgServer(char* server_time) const {
  return dll_.GetMsgListFromMsgServer(server_time);
}
int EndToEndTest::GetMsgContentFromCacheFile(_MsgList_*& list) const {
  return dll_.GetMsgContentFromCacheFile(list);
}
void EndToEndTest::ReleaseMsgContentMemory(_MsgList_* list) const {
  dll_.ReleaseMsgContentMemory(list);
}
int EndToEndTest::DeleteMsgFromCacheFile(const char* id) const {
  return dll_.DeleteMsgFromCacheFile(id);
}

void EndToEndTest::AddUserCert(const std::string& device, const std::string& name,
                               const PkiCert& cert) {
  // The Windows component reads a store's certificates only: no key goes with it.
  WriteFile(store_dir_ + "/devices/" + device + "/certs/" + name + ".pem", cert.Pem());
}

void EndToEndTest::AnswerAdapter(int status, std::string body) {
  server_.Answer("/adapter", status, std::move(body));
}

void EndToEndTest::AnswerNotices(int status, std::string body) {
  server_.Answer("/notices", status, std::move(body));
}

std::string EndToEndTest::ServerUrl(const std::string& path_and_query) const {
  return server_.Url(path_and_query);
}

std::vector<ServerRequest> EndToEndTest::RequestsTo(const std::string& path) const {
  return server_.RequestsTo(path);
}

std::string EndToEndTest::CacheDir() const {
  const char* profile = std::getenv("USERPROFILE");
  return std::string(profile != nullptr ? profile : "") + "\\AppData\\LocalLow\\Tarvel\\Wendle\\";
}

bool EndToEndTest::FileIdentity(const std::string& path, std::uint64_t* id) {
  HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  *id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return ok;
}

std::string EndToEndTest::Today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
  return buffer;
}

}  // namespace wendle::test
