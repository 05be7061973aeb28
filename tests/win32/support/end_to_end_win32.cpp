// Winsock's header goes before <windows.h>, which the fixture's header
// brings in.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "end_to_end_win32.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace wendle::test {

namespace fs = std::filesystem;

namespace {

// The carriage return is stripped too: std::getline in IniValue leaves it at the end of each CRLF
// line.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

fs::path ExecutableFolder() {
  char path[MAX_PATH] = {0};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

}  // namespace

// Binds without calling listen, so the port stays reserved while connections to it are refused. On
// failure socket_ stays INVALID_SOCKET and port_ stays 0, which a test can check through port().
RefusingPort::RefusingPort() : socket_(INVALID_SOCKET) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  // Zero-initialised, so sin_port is 0 and bind lets the system pick a free port; getsockname then
  // reads back which one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::closesocket(s);
    return;
  }
  socket_ = s;
  port_ = ntohs(address.sin_port);
}

// The cleanup pairs with the constructor's WSAStartup and so runs even when no socket was kept.
RefusingPort::~RefusingPort() {
  if (socket_ != INVALID_SOCKET) ::closesocket(static_cast<SOCKET>(socket_));
  ::WSACleanup();
}

std::string RefusingPort::Url(const std::string& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

// Members are built in the header's declaration order, so root_ and store_dir_ must stay declared
// before softkey_dir_, which takes the finished path.
WindowsEndToEndTest::WindowsEndToEndTest()
    : store_dir_(root_.Sub("softkey")), softkey_dir_("WENDLE_SOFTKEY_DIR", store_dir_) {}

// A failed ASSERT leaves SetUp at once and the test body is skipped, but GoogleTest still calls
// TearDown, which therefore has to cope with a server that never started.
void WindowsEndToEndTest::SetUp() {
  ASSERT_TRUE(dll_.loaded()) << "WendleBusiness.dll: error " << dll_.load_error();
  // A private copy of the key store: tests add certificates to it.
  std::error_code ec;
  fs::copy(PkiDir() + "/store", store_dir_, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << "copying the key store: " << ec.message();
  // Each test starts without the library's files.
  fs::remove(HeadPath(), ec);
  fs::remove(CachePath(), ec);
  // The server has to start before the settings file is written, because the adapter address in
  // that file contains the port chosen by Start.
  ASSERT_TRUE(server_.Start());
  quillane_path_ = (ExecutableFolder() / "data" / "quillane.ini").string();
  WriteFile(quillane_path_, "[WLAN]\r\nAdapterAdress=" + server_.Url("/adapter") +
                                "\r\nAdapterServerCert=" + adapter().Base64() + "\r\n");
  // Both paths answer 404 until a test sets its own reply or calls Configure.
  AnswerAdapter(404, "");
  AnswerNotices(404, "");
}

void WindowsEndToEndTest::TearDown() {
  server_.Stop();
  std::error_code ec;
  // The error codes are ignored, since a test may never have produced some of these files.
  fs::remove(quillane_path_, ec);
  fs::remove(HeadPath(), ec);
  fs::remove(CachePath(), ec);
}

// An empty url or new_adapter_cert drops its element and adds nothing to the signed text. The
// signature covers the bare values in the order url, notice_cert, new_adapter_cert, without tags
// or separators: "u", "c" and "" are signed as "uc".
std::string WindowsEndToEndTest::AdapterReply(const std::string& url,
                                              const std::string& notice_cert,
                                              const std::string& new_adapter_cert,
                                              const PkiFile& signer,
                                              const std::string& type_attribute) const {
  std::string link = "<link" + type_attribute + ">";
  if (!url.empty()) link += "<url>" + url + "</url>";
  link += "<cert>" + notice_cert + "</cert>";
  if (!new_adapter_cert.empty()) link += "<adapter_newcert>" + new_adapter_cert + "</adapter_newcert>";
  link += "<signValue>" + signer.Sign(url + notice_cert + new_adapter_cert) + "</signValue></link>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + link + "</res>\n";
}

// Signed with the key of the same adapter certificate that SetUp writes into the settings file,
// and offers no replacement certificate.
std::string WindowsEndToEndTest::GoodAdapterReply() const {
  return AdapterReply(NoticeUrl(), notice().Base64(), "", adapter());
}

std::string WindowsEndToEndTest::MsgElements(const std::vector<Notice>& notices) {
  std::string out;
  for (const Notice& n : notices) {
    // The wide date range keeps these messages current whatever day the tests run.
    out += "<msg><id>" + n.id + "</id><title>" + n.title + "</title><content>about " + n.id +
           "</content><url>http://notice.example/" + n.id +
           "</url><startDate>2000-01-01</startDate><endDate>2999-12-31</endDate></msg>";
  }
  return out;
}

// Returns exactly the text that gets signed, from "<msglist" to "</msglist>". Empty arguments
// leave out the currentTime attribute or the invalidMsgIds element altogether.
std::string WindowsEndToEndTest::NoticeList(const std::vector<Notice>& notices,
                                            const std::string& invalid_ids,
                                            const std::string& current_time) {
  std::string list = "<msglist type=\"notice\"";
  if (!current_time.empty()) list += " currentTime=\"" + current_time + "\"";
  list += ">\n" + MsgElements(notices);
  if (!invalid_ids.empty()) list += "<invalidMsgIds>" + invalid_ids + "</invalidMsgIds>";
  return list + "\n</msglist>";
}

// The list is signed byte for byte as it is embedded, line breaks included, so it must not be
// reformatted between signing and sending. The XML declaration and the res element lie outside the
// signature.
std::string WindowsEndToEndTest::WithSignature(const std::string& list, const PkiFile& signer) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + list + "<signValue>" +
         signer.Sign(list) + "</signValue></res>\n";
}

std::string WindowsEndToEndTest::NoticeReply(const std::vector<Notice>& notices,
                                             const std::string& invalid_ids,
                                             const std::string& current_time,
                                             const PkiFile& signer) const {
  return WithSignature(NoticeList(notices, invalid_ids, current_time), signer);
}

// Checks the return value and then that the address really reached the head file. An ASSERT that
// fails here returns only from this helper, so the calling test goes on unless it checks
// HasFatalFailure.
void WindowsEndToEndTest::Configure() {
  AnswerAdapter(200, GoodAdapterReply());
  ASSERT_EQ(GetConfigFromAdapter(kStandardKeyId), 0) << log_.Text();
  ASSERT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), NoticeUrl());
}

void WindowsEndToEndTest::AddUserCert(const std::string& device, const std::string& name,
                                      const PkiFile& cert) const {
  WriteFile(store_dir_ + "/devices/" + device + "/certs/" + name + ".pem", cert.Pem());
}

// The trailing backslash lets HeadPath and CachePath append a bare file name.
std::string WindowsEndToEndTest::CacheDir() {
  const char* profile = std::getenv("USERPROFILE");
  return std::string(profile != nullptr ? profile : "") + "\\AppData\\LocalLow\\Tarvel\\Wendle\\";
}

// Returns the first match, comparing section and key case-sensitively. A missing key and an empty
// value both give "".
std::string WindowsEndToEndTest::IniValue(const std::string& path, const std::string& section,
                                          const std::string& key) {
  std::istringstream lines(ReadFileOrEmpty(path));
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    line = Trim(line);
    // A line that passes both tests has at least two characters, so size() - 2 cannot wrap round.
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
    } else if (current == section) {
      // Only the first equals sign splits the line: "a=b=c" gives key "a" and value "b=c", so a
      // URL ending in "?uid=" comes back whole.
      size_t equals = line.find('=');
      if (equals != std::string::npos && Trim(line.substr(0, equals)) == key) {
        return Trim(line.substr(equals + 1));
      }
    }
  }
  return "";
}

// Writes the cache directly, without a signature or a server round trip, using the same message
// elements as the notice replies.
void WindowsEndToEndTest::WriteCacheFile(const std::vector<Notice>& notices) const {
  WriteFile(CachePath(), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res>\n<msglist>" +
                             MsgElements(notices) + "</msglist>\n</res>\n");
}

std::vector<std::pair<std::string, std::string>> WindowsEndToEndTest::HostMessages() const {
  std::vector<std::pair<std::string, std::string>> out;
  _MsgList_* head = nullptr;
  // EXPECT is used because ASSERT needs a function returning void. If the call fails and leaves
  // head null, the result is simply empty.
  EXPECT_EQ(dll_.GetMsgContentFromCacheFile(head), 0);
  for (const _MsgList_* node = head; node != nullptr; node = node->next) {
    // The strings are copied here because the nodes are released before the function returns; null
    // fields become empty strings.
    out.emplace_back(node->id != nullptr ? node->id : "", node->title != nullptr ? node->title : "");
  }
  dll_.ReleaseMsgContentMemory(head);
  return out;
}

std::string WindowsEndToEndTest::Today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char buffer[16];
  // Zero padding gives the same ten-character form as startDate and endDate, so month 3 is written
  // "03"; with its terminator it fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
  return buffer;
}

}  // namespace wendle::test
