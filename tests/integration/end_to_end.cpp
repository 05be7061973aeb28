#include "end_to_end.h"

#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace wendle::test {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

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

void EndToEndTest::AnswerAdapter(int status, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  adapter_answer_ = {status, std::move(body)};
}

void EndToEndTest::AnswerNotices(int status, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  notice_answer_ = {status, std::move(body)};
}

std::string EndToEndTest::AdapterReply(const std::string& url, const std::string& notice_cert,
                                       const std::string& new_adapter_cert,
                                       const PkiCert& signer,
                                       const std::string& type_attribute) const {
  std::string link = "<link" + type_attribute + ">";
  if (!url.empty()) link += "<url>" + url + "</url>";
  link += "<cert>" + notice_cert + "</cert>";
  if (!new_adapter_cert.empty()) link += "<adapter_newcert>" + new_adapter_cert + "</adapter_newcert>";
  link += "<signValue>" + signer.Sign(url + notice_cert + new_adapter_cert) + "</signValue></link>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + link + "</res>\n";
}

std::string EndToEndTest::GoodAdapterReply() const {
  return AdapterReply(NoticeUrl(), pki_.notice().Base64(), "", pki_.adapter());
}

std::string EndToEndTest::MsgElements(const std::vector<Notice>& notices) {
  std::string out;
  for (const Notice& n : notices) {
    out += "<msg><id>" + n.id + "</id><title>" + n.title + "</title><content>about " + n.id +
           "</content><url>http://notice.example/" + n.id +
           "</url><startDate>2000-01-01</startDate><endDate>2999-12-31</endDate></msg>";
  }
  return out;
}

std::string EndToEndTest::NoticeList(const std::vector<Notice>& notices,
                                     const std::string& invalid_ids,
                                     const std::string& current_time) {
  std::string list = "<msglist type=\"notice\"";
  if (!current_time.empty()) list += " currentTime=\"" + current_time + "\"";
  list += ">\n" + MsgElements(notices);
  if (!invalid_ids.empty()) list += "<invalidMsgIds>" + invalid_ids + "</invalidMsgIds>";
  return list + "\n</msglist>";
}

std::string EndToEndTest::WithSignature(const std::string& list, const PkiCert& signer) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + list + "<signValue>" +
         signer.Sign(list) + "</signValue></res>\n";
}

std::string EndToEndTest::NoticeReply(const std::vector<Notice>& notices,
                                      const std::string& invalid_ids,
                                      const std::string& current_time,
                                      const PkiCert& signer) const {
  return WithSignature(NoticeList(notices, invalid_ids, current_time), signer);
}

void EndToEndTest::Configure() {
  AnswerAdapter(200, GoodAdapterReply());
  ASSERT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  ASSERT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), NoticeUrl());
}

std::vector<RecordedRequest> EndToEndTest::RequestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : server_.Requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::string EndToEndTest::IniValue(const std::string& path, const std::string& section,
                                   const std::string& key) {
  std::istringstream lines(ReadFileOrEmpty(path));
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
    } else if (current == section) {
      size_t equals = line.find('=');
      if (equals != std::string::npos && Trim(line.substr(0, equals)) == key) {
        return Trim(line.substr(equals + 1));
      }
    }
  }
  return "";
}

void EndToEndTest::WriteCacheFile(const std::vector<Notice>& notices) const {
  WriteFile(CachePath(), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res>\n<msglist>" +
                             MsgElements(notices) + "</msglist>\n</res>\n");
}

std::vector<std::pair<std::string, std::string>> EndToEndTest::HostMessages() const {
  std::vector<std::pair<std::string, std::string>> out;
  _MsgList_* head = nullptr;
  EXPECT_EQ(GetMsgContentFromCacheFile(head), 0);
  for (const _MsgList_* node = head; node != nullptr; node = node->next) {
    out.emplace_back(node->id != nullptr ? node->id : "", node->title != nullptr ? node->title : "");
  }
  ReleaseMsgContentMemory(head);
  return out;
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
