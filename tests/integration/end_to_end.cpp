// What the fixture does the same way on every system: the replies, the
// configuration, the readers of the files and the host's list.
#include "end_to_end.h"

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
  ASSERT_EQ(GetConfigFromAdapter(kStandardKeyId), 0) << log_.Text();
  ASSERT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), NoticeUrl());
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

}  // namespace wendle::test
