// DecryptRetMsgData over one table of notice-server replies: what is cut out
// and handed to the component for verification, the result code, and what
// is handed back. The component is scripted; its answer on the signature is
// the case's.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "fault_env.h"
#include "notice/msg_item.h"
#include "platform/env.h"
#include "scripted_component.h"
#include "server/msg_server_reply.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::LogCapture;
using test::ScriptedComponent;
using test::TempDir;

constexpr char kCert[] = "MIIBnoticeServerCert";
constexpr char kCallerTime[] = "caller's time";
constexpr char kNotTheSignedList[] =
    "[ParseMsgListData]msglist in res is not the signed msglist, reply refused.";

std::string Describe(const MsgList& list) {
  std::string out;
  for (const MsgItem& m : list) {
    out += "{" + m.id + "|" + m.title + "|" + m.content + "|" + m.url + "|" + m.startDate + "|" +
           m.endDate + "}";
  }
  return out;
}

std::string Describe(const MsgIdList& ids) {
  std::string out;
  for (const std::string& id : ids) out += "[" + id + "]";
  return out;
}

const std::string kMsg1 =
    "<msg><id>1</id><title>\xE9\x80\x9A\xE7\x9F\xA5</title><content>Body one</content>"
    "<url>http://n.example/1</url><startDate>2024-05-01</startDate>"
    "<endDate>2024-05-31</endDate></msg>";
const MsgItem kItem1{"1", "\xE9\x80\x9A\xE7\x9F\xA5", "Body one", "http://n.example/1",
                     "2024-05-01", "2024-05-31"};
const std::string kMsg2 = "<msg><id>2</id><title>Second</title></msg>";
const MsgItem kItem2{"2", "Second", "", "", "", ""};

std::string List(const std::string& attrs, const std::string& body) {
  return "<msglist" + attrs + ">" + body + "</msglist>";
}
std::string Reply(const std::string& inner, const std::string& sign = "<signValue>SIG</signValue>") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + inner + sign + "</res>\n";
}
std::string Nested(int depth, const std::string& inner) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<d>";
  out += inner;
  for (int i = 0; i < depth; ++i) out += "</d>";
  return out;
}

struct DecryptCase {
  const char* name;
  std::string reply;
  int code;
  // The signed data the component must receive; none when no verification
  // may take place.
  std::optional<std::string> signed_data;
  MsgList msgs;
  MsgIdList invalid_ids;
  std::string server_time = kCallerTime;
  bool reads_cert = true;
  std::string stored_cert = kCert;
  bool signature_good = true;
  std::string sign_value = "SIG";
  const char* log_line = nullptr;  // a level-3 line that must appear
};

const std::string kPlainList = List("", kMsg1);
const std::string kNoticeList = List(" type=\"notice\" currentTime=\"2024-05-01 08:00:00\"",
                                     kMsg1 + kMsg2 + "<invalidMsgIds>7;8</invalidMsgIds>");

std::vector<DecryptCase> Cases() {
  std::vector<DecryptCase> c;
  c.push_back({"VerifiedList", Reply(kNoticeList), 0, kNoticeList, {kItem1, kItem2}, {"7", "8"},
               "2024-05-01 08:00:00"});
  c.push_back({"NoMsgListOpen", Reply("<other/>"), 0, std::nullopt, {}, {}, kCallerTime, false,
               kCert, true, "SIG",
               "[DecryptRetMsgData]call ParseMsgListSignValue ok, no message list content."});
  c.push_back({"NoMsgListClose", Reply("<msglist type=\"notice\">" + kMsg1), -1, std::nullopt,
               {}, {}, kCallerTime, false, kCert, true, "SIG",
               "[ParseMsgListSignDataAndValue]not find </msglist>."});
  {
    std::string first = List(" currentTime=\"A\"", kMsg1);
    std::string second = List(" currentTime=\"B\"", kMsg2);
    c.push_back({"TwoMsgLists", Reply(first + "\n<between/>\n" + second), 0,
                 first + "\n<between/>\n" + second, {kItem1}, {}, "A"});
  }
  c.push_back({"SignValueMissing", Reply(kPlainList, ""), -1, std::nullopt, {}, {}, kCallerTime,
               false, kCert, true, "SIG",
               "[DecryptRetMsgData]call ParseMsgListSignValue failed, error -1."});
  c.push_back({"SignValueEmpty", Reply(kPlainList, "<signValue></signValue>"), 1, std::nullopt,
               {}, {}, kCallerTime, false, kCert, true, "",
               "[DecryptRetMsgData] sign data or sign value must not be null."});
  c.push_back({"SignValueBlank", Reply(kPlainList, "<signValue> \n\t </signValue>"), 1,
               std::nullopt, {}, {}, kCallerTime, false, kCert, true, ""});
  c.push_back({"StoredCertEmpty", Reply(kPlainList), 1, std::nullopt, {}, {}, kCallerTime, true,
               "", true, "SIG", "[DecryptRetMsgData] not find cert in WendleCacheHead.ini file."});
  c.push_back({"TypeAbsent", Reply(kPlainList), 0, kPlainList, {kItem1}, {}});
  {
    std::string list = List(" type=\"notice\"", kMsg1);
    c.push_back({"TypeNotice", Reply(list), 0, list, {kItem1}, {}});
  }
  {
    std::string list = List(" type=\"Notice\" currentTime=\"T\"", kMsg1);
    c.push_back({"TypeCapitalised", Reply(list), -2, list, {}, {}, kCallerTime, true, kCert, true,
                 "SIG", "[ParseMsgListData]ParseMsgListAttrs error,not notice type."});
  }
  {
    std::string list = List(" type=\"\"", kMsg1);
    c.push_back({"TypeEmpty", Reply(list), -2, list, {}, {}});
  }
  {
    std::string list = List("", "<msg><title>no id</title></msg><msg><id></id></msg>"
                                "<msg><id>  </id><title>blank id</title></msg>" + kMsg2);
    c.push_back({"MsgWithoutId", Reply(list), 0, list, {kItem2}, {}});
  }
  {
    std::string list = List("", "<msg><title>old</title><id>3</id><title>new</title></msg>");
    c.push_back({"MsgWithTwoTitles", Reply(list), 0, list, {{"3", "new", "", "", "", ""}}, {}});
  }
  {
    std::string list = List("", "<msg><id>old</id><title>T</title><id>9</id></msg>");
    c.push_back({"MsgWithTwoIds", Reply(list), 0, list, {{"9", "T", "", "", "", ""}}, {}});
  }
  {
    std::string list = List("", "<msg>just text</msg><msg/><msg><!--id--></msg>");
    c.push_back({"MsgWithoutChildElements", Reply(list), 0, list, {}, {}});
  }
  {
    std::string list = List("", "<msg><id>5</id><extra><title>inner</title></extra></msg>"
                                "<msg><wrap><id>6</id></wrap></msg>");
    c.push_back({"FieldsNestedDeeper", Reply(list), 0, list, {{"5", "", "", "", "", ""}}, {}});
  }
  {
    std::string list = List("", "<msg><id>4</id><title>  Hello \n\t world &amp; more </title>"
                                "<content><![CDATA[ <b>raw</b>  ]]></content><url/></msg>");
    c.push_back({"TextsAsParsed", Reply(list), 0, list,
                 {{"4", "Hello world & more", " <b>raw</b>  ", "", "", ""}}, {}});
  }
  struct IdsCase {
    const char* name;
    std::string body;
    MsgIdList ids;
  };
  const IdsCase ids_cases[] = {
      {"InvalidIdsTwo", "<invalidMsgIds>a;b</invalidMsgIds>", {"a", "b"}},
      {"InvalidIdsTrailingSeparator", "<invalidMsgIds>a;b;</invalidMsgIds>", {"a", "b", ""}},
      {"InvalidIdsLoneSeparator", "<invalidMsgIds>;</invalidMsgIds>", {"", ""}},
      {"InvalidIdsBlankAfterSeparator", "<invalidMsgIds>a; b</invalidMsgIds>", {"a", " b"}},
      {"InvalidIdsSecondNodeIgnored",
       "<invalidMsgIds>a</invalidMsgIds><invalidMsgIds>b</invalidMsgIds>", {"a"}},
      {"InvalidIdsWithoutText", "<invalidMsgIds/>", {}},
  };
  for (const IdsCase& ids : ids_cases) {
    std::string list = List("", ids.body);
    c.push_back({ids.name, Reply(list), 0, list, {}, ids.ids});
  }
  {
    std::string list = List(" currentTime=\"2024-05-01T08:00:00.123+08:00 x\"", "");
    c.push_back({"CurrentTimePresent", Reply(list), 0, list, {}, {},
                 "2024-05-01T08:00:00.123+08:00 x"});
  }
  c.push_back({"CurrentTimeAbsent", Reply(kPlainList), 0, kPlainList, {kItem1}, {}, kCallerTime});
  c.push_back({"SignatureNotGood", Reply(kNoticeList), -1, kNoticeList, {}, {}, kCallerTime, true,
               kCert, false, "SIG", "[DecryptRetMsgData]call VerifyMsgDataSign failed, error -1."});
  {
    // The node found by name in "res" is a comment, not the signed list.
    std::string list = List(" type=\"Notice\"", kMsg1);
    c.push_back({"MsgListNameOnComment", Reply("<!--msglist-->" + list), -1, list, {}, {},
                 kCallerTime, true, kCert, true, "SIG", kNotTheSignedList});
  }
  {
    // The signed list where the parse does not take it, then an unsigned one
    // whose end tag the byte search does not find: the signature is good, the
    // list in "res" is not the one signed.
    std::string signed_list = List(" currentTime=\"S\"", kMsg1);
    std::string unsigned_list =
        "<msglist currentTime=\"F\">" + kMsg2 + "<invalidMsgIds>1</invalidMsgIds></msglist >";
    c.push_back({"SignedListInCommentUnsignedAfter",
                 Reply("<!--" + signed_list + "-->" + unsigned_list), -1, signed_list, {}, {},
                 kCallerTime, true, kCert, true, "SIG", kNotTheSignedList});
    c.push_back({"SignedListInCdataUnsignedAfter",
                 Reply("<x><![CDATA[" + signed_list + "]]></x>" + unsigned_list), -1, signed_list,
                 {}, {}, kCallerTime, true, kCert, true, "SIG", kNotTheSignedList});
    c.push_back({"SignedListInElementUnsignedAfter",
                 Reply("<x>" + signed_list + "</x>" + unsigned_list), -1, signed_list, {}, {},
                 kCallerTime, true, kCert, true, "SIG", kNotTheSignedList});
    // An unsigned list in front whose opening tag the byte search misses: in
    // a UTF-8 reply TinyXML skips a U+FEFF between "<" and the name.
    c.push_back({"UnsignedListBeforeTheSigned",
                 Reply("<\xEF\xBB\xBFmsglist currentTime=\"F\">" + kMsg2 + "</msglist >" +
                       signed_list),
                 -1,
                 signed_list, {}, {}, kCallerTime, true, kCert, true, "SIG", kNotTheSignedList});
  }
  {
    // The signed bytes, and the whole reply, are read as UTF-8, the encoding
    // in which they were verified, whatever the reply declares before them:
    // a character reference gives its character in UTF-8 under any
    // declaration, or none.
    std::string list = List(" currentTime=\"&#x131;\"",
                            "<msg><id>&#x14E;9</id><title>&#x4E2D;</title></msg>"
                            "<invalidMsgIds>&#x161;</invalidMsgIds>");
    const std::string sign = "<signValue>SIG</signValue>";
    const MsgItem utf8{"\xC5\x8E" "9", "\xE4\xB8\xAD", "", "", "", ""};
    const MsgIdList ids{"\xC5\xA1"};
    const std::string time = "\xC4\xB1";
    c.push_back({"EncodingDeclaredUtf8", Reply(list), 0, list, {utf8}, ids, time});
    c.push_back({"EncodingByteOrderMark", "\xEF\xBB\xBF<res>" + list + sign + "</res>", 0, list,
                 {utf8}, ids, time});
    c.push_back({"EncodingNotDeclared", "<res>" + list + sign + "</res>", 0, list, {utf8}, ids,
                 time});
    c.push_back({"EncodingDeclaredGbk",
                 "<?xml version=\"1.0\" encoding=\"GBK\"?><res>" + list + sign + "</res>", 0,
                 list, {utf8}, ids, time});
    c.push_back({"EncodingDeclaredLatin1",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<res>" + list + sign +
                     "</res>",
                 0, list, {utf8}, ids, time});
    c.push_back({"EncodingDeclaredAfterRes",
                 "<res>" + list + sign + "</res><?xml version=\"1.0\" encoding=\"utf-8\"?>", 0,
                 list, {utf8}, ids, time});
  }
  {
    // A list in front that stands for the signed one in the reply's
    // structure: an empty "msglist" (its name behind a U+FEFF, which the
    // byte search does not find and TinyXML skips) whose attribute is longer
    // than all that follows the signed list, which lies in a comment.
    std::string signed_list = List(" currentTime=\"S\"", kMsg1);
    const std::string after = "-->" + std::string("<signValue>SIG</signValue></res>\n");
    const std::string lookalike =
        "<\xEF\xBB\xBFmsglist a=\"" + std::string(after.size() + 16, 'x') + "\"/>";
    c.push_back({"PlaceholderLookalike",
                 std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>") + lookalike +
                     "<!--" + signed_list + after,
                 -1, signed_list, {}, {}, kCallerTime, true, kCert, true, "SIG", kNotTheSignedList});
  }
  {
    // A server time the cache head file would refuse to record is refused
    // with the reply, before anything is handed back to be merged.
    std::string line_break = List(" currentTime=\"2026-12-23&#10;x=1\"", kMsg1);
    c.push_back({"CurrentTimeWithLineBreak", Reply(line_break), -1, line_break, {}, {},
                 kCallerTime, true, kCert, true, "SIG",
                 "[DecryptRetMsgData]currentTime 2026-12-23\\x0Ax=1 cannot be stored as lastTime in "});
    std::string carriage_return = List(" currentTime=\"T&#13;\"", kMsg1);
    c.push_back({"CurrentTimeWithCarriageReturn", Reply(carriage_return), -1, carriage_return, {},
                 {}, kCallerTime, true, kCert, true, "SIG",
                 "the value holds a line break; reply refused."});
  }
  {
    // Refused before parsing, as a reply without its root.
    std::string list = List("", kMsg1);
    c.push_back({"NestedTooDeep", Reply(list + Nested(300, "x")), -1, std::nullopt, {}, {},
                 kCallerTime, false, kCert, true, "SIG",
                 "[DecryptRetMsgData]call ParseMsgListSignValue failed, error -1."});
  }
  return c;
}

void PrintTo(const DecryptCase& tc, std::ostream* os) { *os << tc.name; }

class DecryptRetMsgDataTest : public testing::TestWithParam<DecryptCase> {};

TEST_P(DecryptRetMsgDataTest, Case) {
  const DecryptCase& tc = GetParam();
  LogCapture log;
  TempDir dir;
  test::WriteFile(dir.Sub("WendleCacheHead.ini"),
                  "[AdapterCacheData]\nNoticeServerCert=" + tc.stored_cert + "\n");
  test::FaultEnv env;
  ScriptedComponent component;
  component.OnBool("SOF_VerifySignedData", tc.signature_good);

  MsgList msgs;
  MsgIdList ids;
  std::string server_time = kCallerTime;
  int code = DecryptRetMsgData(&env, &msgs, &ids, dir.path() + "/", tc.reply, &server_time);

  EXPECT_EQ(code, tc.code);
  auto verifications = component.CallsOf("SOF_VerifySignedData");
  if (tc.signed_data) {
    ASSERT_EQ(verifications.size(), 1u);
    EXPECT_EQ(verifications[0].Text(0), kCert);
    EXPECT_EQ(verifications[0].Text(1), *tc.signed_data);
    EXPECT_EQ(verifications[0].Text(2), tc.sign_value);
  } else {
    EXPECT_TRUE(verifications.empty());
  }
  EXPECT_EQ(env.profile_reads["NoticeServerCert"], tc.reads_cert ? 1 : 0);
  EXPECT_EQ(Describe(msgs), Describe(tc.msgs));
  EXPECT_EQ(Describe(ids), Describe(tc.invalid_ids));
  EXPECT_EQ(server_time, tc.server_time);
  if (tc.log_line != nullptr) {
    EXPECT_TRUE(log.Has(3, tc.log_line)) << log.Text();
  }
  EXPECT_EQ(component.alive(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, DecryptRetMsgDataTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DecryptCase>& info) {
                           return std::string(info.param.name);
                         });

// What is handed back is appended to, never cleared.
TEST(DecryptRetMsgData, AppendsToTheCallersLists) {
  TempDir dir;
  test::WriteFile(dir.Sub("WendleCacheHead.ini"),
                  std::string("[AdapterCacheData]\nNoticeServerCert=") + kCert + "\n");
  std::unique_ptr<Env> env = Env::NewPlatformEnv();
  ScriptedComponent component;
  component.OnBool("SOF_VerifySignedData", true);
  MsgList msgs{kItem2};
  MsgIdList ids{"old"};
  std::string server_time;
  ASSERT_EQ(DecryptRetMsgData(env.get(), &msgs, &ids, dir.path() + "/", Reply(kNoticeList),
                              &server_time),
            0);
  EXPECT_EQ(Describe(msgs), Describe(MsgList{kItem2, kItem1, kItem2}));
  EXPECT_EQ(Describe(ids), Describe(MsgIdList{"old", "7", "8"}));
}

// The certificate is read from the cache head file for every reply, so a
// configuration stored in between takes effect at once.
TEST(DecryptRetMsgData, ReadsTheStoredCertificateAfresh) {
  TempDir dir;
  std::unique_ptr<Env> env = Env::NewPlatformEnv();
  ScriptedComponent component;
  component.OnBool("SOF_VerifySignedData", true);
  for (const std::string cert : {"FIRST", "SECOND"}) {
    test::WriteFile(dir.Sub("WendleCacheHead.ini"),
                    "[AdapterCacheData]\nNoticeServerCert=" + cert + "\n");
    MsgList msgs;
    MsgIdList ids;
    std::string server_time;
    ASSERT_EQ(DecryptRetMsgData(env.get(), &msgs, &ids, dir.path() + "/", Reply(kPlainList),
                                &server_time),
              0);
    EXPECT_EQ(component.calls().back().Text(0), cert);
  }
}

}  // namespace
}  // namespace wendle
