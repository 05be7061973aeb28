// Replies a correct server sends, each pinned by what it leaves behind: the
// result, the host's server-time buffer, every log line of the call and the
// bytes of the cache file, the cache head file and the adapter settings
// file, compared with the expected record in fixtures/correct_replies/.
// What differs from run to run (the test PKI's certificates and signatures,
// the server's port, the temporary folders, today's date) is written as a
// placeholder. With WENDLE_RECORD_FIXTURES=1 the records are written instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end.h"

namespace wendle::test {
namespace {

constexpr char kUtf8Declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// 通知, 系统升级, 中文
const std::string kNotice = "\xE9\x80\x9A\xE7\x9F\xA5";
const std::string kUpgrade = "\xE7\xB3\xBB\xE7\xBB\x9F\xE5\x8D\x87\xE7\xBA\xA7";

class CorrectRepliesTest;

struct ReplyCase {
  const char* name;
  // The call's reply, made with the test's signer and server.
  std::function<std::string(const CorrectRepliesTest&)> reply;
  bool adapter = false;  // a reply of the adapter, else of the notice server
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class CorrectRepliesTest : public EndToEndTest, public testing::WithParamInterface<ReplyCase> {
 public:
  // A notice reply: |before| + |list| + |after| in "res" after |head|, the
  // list signed as it stands.
  std::string Notices(const std::string& head, const std::string& list,
                      const std::string& before = "", const std::string& after = "") const {
    return head + "<res>" + before + list + after + "<signValue>" + Signed(pki_.notice(), list) +
           "</signValue></res>\n";
  }
  std::string Signed(const PkiCert& signer, const std::string& data) const {
    std::string signature = signer.Sign(data);
    signatures_.push_back(signature);
    return signature;
  }
  std::string Adapter(const std::string& url, const std::string& new_cert,
                      const PkiCert& signer) const {
    std::string link = "<link type=\"notice\">";
    if (!url.empty()) link += "<url>" + url + "</url>";
    link += "<cert>" + pki_.notice().Base64() + "</cert>";
    if (!new_cert.empty()) link += "<adapter_newcert>" + new_cert + "</adapter_newcert>";
    link += "<signValue>" + Signed(signer, url + pki_.notice().Base64() + new_cert) +
            "</signValue></link>";
    return std::string(kUtf8Declaration) + "<res>" + link + "</res>\n";
  }
  const PkiCert& Renewed() const {
    if (renewed_ == nullptr) {
      CertOptions options;
      options.common_name = pki_.adapter().CommonName();
      renewed_ = std::make_unique<PkiCert>(pki_.ca().Issue(options));
    }
    return *renewed_;
  }

 protected:
  // What differs from run to run, as placeholders.
  std::string Normalised(std::string text) const {
    std::vector<std::pair<std::string, std::string>> values = {
        {root_.path(), "<ROOT>"},
        {std::getenv(kHostDirVariable), "<HOST>"},
        {server_.Url(""), "<SERVER>"},
        {pki_.notice().Base64(), "<NOTICE_CERT>"},
        {pki_.adapter().Base64(), "<ADAPTER_CERT>"},
        {Today(), "<TODAY>"},
    };
    if (renewed_ != nullptr) values.emplace_back(renewed_->Base64(), "<RENEWED_CERT>");
    for (const std::string& signature : signatures_) values.emplace_back(signature, "<SIGNATURE>");
    for (const auto& [value, placeholder] : values) {
      for (size_t at = text.find(value); at != std::string::npos;
           at = text.find(value, at + placeholder.size())) {
        text.replace(at, value.size(), placeholder);
      }
    }
    // The hash of the adapter's certificate, sent as "CertHash": 64 hex digits.
    const std::string mark = "hashvalue,";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      text.replace(at + mark.size(), std::min<size_t>(64, text.size() - at - mark.size()),
                   "<HASH>");
    }
    return text;
  }

  // The log's lines since |from|, each without its time, process and source
  // line: its level and message.
  std::string LogLinesSince(size_t from) const {
    std::istringstream lines(log_.Text().substr(from));
    std::string out;
    std::string line;
    while (std::getline(lines, line)) {
      // "2026-12-22 16:31:21.123 [4242] WendleBusiness WendleOpt:118 L1 ..."
      // (a line that goes on a message of the line before has no prefix).
      const size_t module = line.find("] WendleBusiness ");
      const size_t source = module == std::string::npos ? module : line.find(' ', module + 17);
      if (line.size() > 24 && line[4] == '-' && line[23] == ' ' && line[24] == '[' &&
          source != std::string::npos) {
        line.erase(0, source + 1);
      }
      out += line + "\n";
    }
    return out;
  }

  // Bytes a text file keeps readable: "\" and control bytes other than the
  // line feed escaped.
  static std::string Escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c < 0x20 && c != '\n' && c != '\t') {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }

  std::string Record(int result, const std::string& buffer, const std::string& log) const {
    std::string out = "result: " + std::to_string(result) + "\nbuffer: " + buffer + "\n";
    out += "--- log\n" + log;
    const std::pair<const char*, std::string> files[] = {
        {"WendleCacheData.xml", CachePath()},
        {"WendleCacheHead.ini", HeadPath()},
        {"quillane.ini", QuillanePath()}};
    for (const auto& [name, path] : files) {
      out += std::string("--- ") + name + "\n" + Escaped(ReadFileOrEmpty(path)) + "\n";
    }
    return Normalised(out);
  }

  mutable std::vector<std::string> signatures_;
  mutable std::unique_ptr<PkiCert> renewed_;
};

std::vector<ReplyCase> Cases() {
  using T = CorrectRepliesTest;
  const std::string list = T::NoticeList({{"N1", kNotice}, {"N2", "Second notice"}}, "B", "T1");
  return {
      {"Utf8Declaration", [=](const T& t) { return t.Notices(kUtf8Declaration, list); }},
      {"Utf8DeclarationInCapitals",
       [=](const T& t) { return t.Notices("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", list); }},
      {"ByteOrderMark", [=](const T& t) { return t.Notices("\xEF\xBB\xBF", list); }},
      {"ByteOrderMarkAndDeclaration",
       [=](const T& t) { return t.Notices(std::string("\xEF\xBB\xBF") + kUtf8Declaration, list); }},
      {"NoDeclarationUtf8Text", [=](const T& t) { return t.Notices("", list); }},
      {"GbkDeclarationAsciiText",
       [](const T& t) {
         return t.Notices("<?xml version=\"1.0\" encoding=\"GBK\"?>\n",
                          T::NoticeList({{"G1", "Plain &amp; simple &#x41;&#66;"}}, "A;C", "T2"));
       }},
      {"Iso88591DeclarationAsciiText",
       [](const T& t) {
         return t.Notices("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                          T::NoticeList({{"L1", "Latin &lt;one&gt;"}}, "", "T3"));
       }},
      {"CharacterReferencesUnderUtf8",
       [](const T& t) {
         return t.Notices(kUtf8Declaration,
                          T::NoticeList({{"R1", "&#x4E2D;&#25991; &#x20AC;"}}, "", "T4"));
       }},
      {"UserDefinedAreaAndEuro",
       [](const T& t) {
         return t.Notices(kUtf8Declaration,
                          T::NoticeList({{"P1", "\xEE\x80\x80 \xE2\x82\xAC 1"}}, "", "T5"));
       }},
      {"CdataAndWhiteSpace",
       [](const T& t) {
         return t.Notices(kUtf8Declaration,
                          "<msglist type=\"notice\" currentTime=\"2026-12-23 08:00:00\">\n"
                          "  <msg>\n    <id> C1 </id>\n    <title>  many\n\t blanks  </title>\n"
                          "    <content><![CDATA[ <b>raw</b> & kept ]]></content>\n"
                          "    <startDate>2000-01-01</startDate><endDate>2999-12-31</endDate>\n"
                          "  </msg>\n</msglist>");
       }},
      {"CommentsAndOtherElementsAround",
       [=](const T& t) {
         return t.Notices(kUtf8Declaration, list, "<!-- today -->\n<server>n1</server>",
                          "<stats count=\"2\"/>\n<!-- closed by </msglist> -->");
       }},
      {"TwoLists",
       [=](const T& t) {
         return t.Notices(kUtf8Declaration,
                          list + "\n" + T::NoticeList({{"X", "second list"}}, "A", "T9"));
       }},
      {"InvalidAndNewOfTheSameId",
       [](const T& t) {
         return t.Notices(kUtf8Declaration, T::NoticeList({{"A", kUpgrade}}, "A;;Z", "T6"));
       }},
      {"KnownIdsOnly",
       [](const T& t) {
         return t.Notices(kUtf8Declaration,
                          T::NoticeList({{"B", "again"}, {"C", "again"}}, "", "T7"));
       }},
      {"EmptyListWithoutTime",
       [](const T& t) {
         return t.Notices(kUtf8Declaration, "<msglist type=\"notice\"></msglist>");
       }},
      {"NoListAtAll",
       [](const T&) { return std::string(kUtf8Declaration) + "<res><empty/></res>\n"; }},
      {"AdapterConfiguration",
       [](const T& t) { return t.Adapter(t.NoticeUrl(), "", t.pki().adapter()); }, true},
      {"AdapterRenewal",
       [](const T& t) { return t.Adapter(t.NoticeUrl(), t.Renewed().Base64(), t.Renewed()); },
       true},
      {"AdapterRenewalWithoutUrl",
       [](const T& t) { return t.Adapter("", t.Renewed().Base64(), t.Renewed()); }, true},
  };
}

TEST_P(CorrectRepliesTest, LeavesTheRecordedResultLogAndFiles) {
  const ReplyCase& c = GetParam();
  if (!c.adapter) Configure();
  WriteCacheFile({{"A", "cached A"}, {"B", kNotice}, {"C", "cached C"}});
  const std::string reply = c.reply(*this);
  const size_t log_before = log_.Text().size();
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  int result;
  if (c.adapter) {
    AnswerAdapter(200, reply);
    result = GetConfigFromAdapter(kStandardKeyId);
  } else {
    AnswerNotices(200, reply);
    result = GetMsgListFromMsgServer(buffer);
  }
  const std::string record = Record(result, buffer, LogLinesSince(log_before));

  const std::string path = std::string(WENDLE_CORRECT_REPLY_FIXTURES) + "/" + c.name + ".txt";
  if (std::getenv("WENDLE_RECORD_FIXTURES") != nullptr) {
    WriteFile(path, record);
    return;
  }
  ASSERT_TRUE(FileExists(path)) << path;
  EXPECT_EQ(record, ReadFileOrEmpty(path));
}

INSTANTIATE_TEST_SUITE_P(Replies, CorrectRepliesTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wendle::test
