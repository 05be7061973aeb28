// Only what the notice server signed reaches the cache: replies whose
// structure carries a list other than the signed bytes, and signed bytes
// that are not the text that was verified, change neither the cache file
// nor the cache head file; the layouts a correct server sends are verified
// and merged. Real signatures, the software component, a local server.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end.h"

namespace wendle::test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr char kNotTheSignedList[] =
    "[ParseMsgListData]msglist in res is not the signed msglist, reply refused.";

class SignedListTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    Configure();
    WriteCacheFile({{"A", "cached A"}, {"B", "cached B"}, {"C", "cached C"}});
  }

  // A reply whose "res" holds |inside| and the signature over |signed_bytes|.
  std::string Reply(const std::string& inside, const std::string& signed_bytes) const {
    return kDeclaration + std::string("<res>") + inside + "<signValue>" +
           pki().notice().Sign(signed_bytes) + "</signValue></res>\n";
  }

  // Fetches |reply| and expects it refused: -1, the host's buffer, the cache
  // file, the cache head file and the notices the host gets all as they were.
  void ExpectRefused(const std::string& reply) {
    const std::string cache = ReadFileOrEmpty(CachePath());
    const std::string head = ReadFileOrEmpty(HeadPath());
    const Messages messages = HostMessages();
    AnswerNotices(200, reply);
    char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
    EXPECT_EQ(GetMsgListFromMsgServer(buffer), -1);
    EXPECT_STREQ(buffer, "stale");
    EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);
    EXPECT_EQ(ReadFileOrEmpty(HeadPath()), head);
    EXPECT_EQ(HostMessages(), messages);
  }
};

// A reply that the server did not send as it stands: the signature is over
// |signed_list|, the reply carries |sent_list| (or, when not empty, is
// |whole_reply|), and it must be refused with |line| at level 3.
struct ForgedCase {
  const char* name;
  std::string signed_list;
  std::string sent_list;
  std::string line;
  std::string whole_reply = "";  // a layout of its own, signing |signed_list|
};

void PrintTo(const ForgedCase& tc, std::ostream* os) { *os << tc.name; }

// The line of a verification refused for |character| at |offset|.
std::string NotExact(const char* character, size_t offset) {
  return std::string("[VerifyMsgDataSignResult]plain data character ") + character + " at byte " +
         std::to_string(offset) +
         " does not convert exactly to the system code page, not verified.";
}

// |text| with its first |from| replaced by |to|, and where that is.
std::pair<std::string, size_t> Replaced(std::string text, const std::string& from,
                                        const std::string& to) {
  const size_t at = text.find(from);
  text.replace(at, from.size(), to);
  return {text, at};
}

std::vector<ForgedCase> ForgedCases() {
  using T = EndToEndTest;
  std::vector<ForgedCase> c;
  {
    // Characters the code page writes by best fit, or lacks, verify as
    // their stand-ins: "N\xC2\xB2" as a signed "N2" (the host sees "N2", a
    // delete of "N2" finds nothing, the server's "N2" never removes it).
    const std::string list = T::NoticeList({{"N2", "new"}}, "", "2026-12-23 08:00:00");
    auto [id, at] = Replaced(list, "<id>N2", "<id>N\xC2\xB2");
    c.push_back({"BestFitInNewId", list, id, NotExact("U+00B2", at + 5)});
    const std::string invalid = T::NoticeList({}, "a", "T1");
    auto [ordinal, at2] = Replaced(invalid, ">a<", ">\xC2\xAA<");
    c.push_back({"BestFitInInvalidId", invalid, ordinal, NotExact("U+00AA", at2 + 1)});
    auto [date, at3] = Replaced(list, "<endDate>2", "<endDate>\xC2\xB2");
    c.push_back({"BestFitInEndDate", list, date, NotExact("U+00B2", at3 + 9)});
    auto [time, at4] = Replaced(list, "\"2026", "\"\xC2\xB2" "026");
    c.push_back({"BestFitInServerTime", list, time, NotExact("U+00B2", at4 + 1)});
    const std::string title = T::NoticeList({{"E", "??"}}, "", "T1");
    auto [emoji, at5] = Replaced(title, "??", "\xF0\x9F\x98\x80");
    c.push_back({"LackedCharacterInTitle", title, emoji, NotExact("U+1F600", at5)});
  }
  {
    // The empty list that stood for the signed one in the one-parse read of
    // the reply: its name behind a U+FEFF, its attribute longer than all
    // that follows the signed list, which lies in a comment.
    const std::string list = T::NoticeList({{"F", "from a comment"}}, "A;B;C", "T-forged");
    c.push_back({"PlaceholderLookalike", list, "", kNotTheSignedList,
                 "<\xEF\xBB\xBFmsglist a=\"@@\"/><!--" + list + "-->"});
  }
  {
    // The list in "res" differs from the signed one in one attribute only
    // (the structure comparison sees it); the signed list lies in a comment.
    const std::string list = T::NoticeList({{"S", "signed"}}, "", "T1");
    std::string extra = Replaced(list, "<msglist ", "<\xEF\xBB\xBFmsglist ").first;
    extra = Replaced(extra, "currentTime=\"T1\">", "currentTime=\"T1\" extra=\"1\">").first;
    extra.replace(extra.rfind("</msglist>"), 10, "</msglist >");
    c.push_back({"ListInResHasOneMoreAttribute", list, "", kNotTheSignedList,
                 extra + "<!--" + list + "-->"});
  }
  {
    // A genuinely signed server time that the cache head file refuses to
    // record: before, the notices were merged and then the record failed.
    const std::string list = T::NoticeList({{"N", "new"}}, "A", "2026-12-23&#10;x=1");
    c.push_back({"LineBreakInServerTime", list, list,
                 "[DecryptRetMsgData]currentTime 2026-12-23\\x0Ax=1 cannot be stored as lastTime "
                 "in "});
  }
  return c;
}

class ForgedReply : public SignedListTest, public testing::WithParamInterface<ForgedCase> {};

TEST_P(ForgedReply, IsRefusedWithNothingChanged) {
  const ForgedCase& tc = GetParam();
  WriteCacheFile({{"A", "cached A"}, {"a", "cached a"}, {"N2", "cached N2"}});
  std::string reply;
  if (tc.whole_reply.empty()) {
    reply = Reply(tc.sent_list, tc.signed_list);
  } else {
    reply = Reply(tc.whole_reply, tc.signed_list);
    // The placeholder's attribute: longer than everything after the list.
    const size_t mark = reply.find("@@");
    if (mark != std::string::npos) {
      reply.replace(mark, 2, std::string(reply.size() - reply.rfind("</msglist>") + 16, 'x'));
    }
  }
  ExpectRefused(reply);
  EXPECT_TRUE(log_.Has(3, tc.line)) << log_.Text();
  // Nothing was recorded for the day: the next good reply is merged and
  // recorded whole.
  AnswerNotices(200, NoticeReply({{"N", "new"}}, "A", "T1", pki().notice()));
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T1");
}

INSTANTIATE_TEST_SUITE_P(Replies, ForgedReply, testing::ValuesIn(ForgedCases()),
                         [](const testing::TestParamInfo<ForgedCase>& info) {
                           return std::string(info.param.name);
                         });

// Character references above U+007F in the signed list are read as UTF-8
// under any declaration: the files come out byte for byte as under a UTF-8
// declaration (before, a GBK, Latin-1 or missing declaration kept only the
// low byte of each: the signed "&#x14E;9" was stored as "N9", and "&#x161;"
// deleted the cached "a").
TEST_F(SignedListTest, CharacterReferencesAreReadAsUtf8UnderAnyDeclaration) {
  WriteCacheFile({{"A", "cached A"}, {"a", "cached a"}, {"N9", "cached N9"}});
  const std::string cache = ReadFileOrEmpty(CachePath());
  const std::string head = ReadFileOrEmpty(HeadPath());
  const std::string list =
      "<msglist type=\"notice\" currentTime=\"T&#x131;\"><msg><id>&#x14E;9</id>"
      "<title>&#x4E2D;&#x6587;</title><content>a&#13;b&#xF0;</content></msg>"
      "<invalidMsgIds>&#x161;</invalidMsgIds></msglist>";
  auto fetch = [&](const std::string& head_of_reply) {
    WriteFile(CachePath(), cache);
    WriteFile(HeadPath(), head);
    AnswerNotices(200, head_of_reply + "<res>" + list + "<signValue>" + pki().notice().Sign(list) +
                           "</signValue></res>\n");
    EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0) << head_of_reply;
    return std::make_pair(ReadFileOrEmpty(CachePath()), ReadFileOrEmpty(HeadPath()));
  };
  const auto utf8 = fetch(kDeclaration);
  EXPECT_NE(utf8.first.find("<id>\xC5\x8E" "9</id>"), std::string::npos) << utf8.first;
  EXPECT_NE(utf8.first.find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos);
  EXPECT_NE(utf8.first.find("cached a"), std::string::npos);
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T\xC4\xB1");
  for (const char* declaration : {"<?xml version=\"1.0\" encoding=\"GBK\"?>\n",
                                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", ""}) {
    EXPECT_EQ(fetch(declaration), utf8) << declaration;
  }
}

// The genuinely signed list hidden where the parse does not take it, then an
// unsigned list whose end tag "</msglist >" the byte search does not find:
// the signature is good, but the list in "res" is the unsigned one. Before,
// its notice was stored, the cached ones deleted and its time recorded.
struct HiddenListCase {
  const char* name;
  const char* before;  // what opens the hiding place
  const char* after;   // what closes it
};

void PrintTo(const HiddenListCase& tc, std::ostream* os) { *os << tc.name; }

class HiddenSignedList : public SignedListTest,
                         public testing::WithParamInterface<HiddenListCase> {};

TEST_P(HiddenSignedList, UnsignedListIsNotStored) {
  const std::string signed_list = NoticeList({{"S", "signed"}}, "", "T-signed");
  const std::string unsigned_list =
      "<msglist type=\"notice\" currentTime=\"T-forged\">" + MsgElements({{"F", "forged"}}) +
      "<invalidMsgIds>A;B;C</invalidMsgIds></msglist >";
  ExpectRefused(Reply(GetParam().before + signed_list + GetParam().after + unsigned_list,
                      signed_list));
  EXPECT_TRUE(log_.Has(1, "[DecryptRetMsgData]call VerifyMsgDataSign ok.")) << log_.Text();
  EXPECT_TRUE(log_.Has(3, kNotTheSignedList)) << log_.Text();
}

INSTANTIATE_TEST_SUITE_P(Places, HiddenSignedList,
                         testing::Values(HiddenListCase{"Comment", "<!--", "-->"},
                                         HiddenListCase{"Cdata", "<note><![CDATA[", "]]></note>"},
                                         HiddenListCase{"OtherElement", "<archive>", "</archive>"}),
                         [](const testing::TestParamInfo<HiddenListCase>& info) {
                           return std::string(info.param.name);
                         });

// The signed list holds "a?b"; the reply carries the invalid byte 0xFF in
// place of the "?". The lossy conversion before verification made both the
// same text, and the raw byte went into the cache file.
TEST_F(SignedListTest, InvalidUtf8BehindAQuestionMarkIsRefused) {
  const std::string signed_list = NoticeList({{"Q", "a?b"}}, "", "T-signed");
  std::string sent_list = signed_list;
  sent_list.replace(sent_list.find("a?b"), 3, "a\xFF" "b");
  ExpectRefused(Reply(sent_list, signed_list));
  EXPECT_TRUE(log_.Has(3, "[VerifyMsgDataSignResult]plain data is not well-formed UTF-8, not "
                          "verified."))
      << log_.Text();
  EXPECT_TRUE(log_.Has(3, "[DecryptRetMsgData]call VerifyMsgDataSign failed, error -1."));
}

// The adapter reply's texts verify only where the code page keeps them: a
// look-alike in the notice server's URL or certificate gives the result of
// a reply that does not verify, with nothing stored.
class AdapterLookalikeTest : public EndToEndTest {
 protected:
  // The adapter's reply with |url| and |cert| as sent, signed over the
  // texts the server meant.
  std::string Forged(const std::string& url, const std::string& cert) const {
    const std::string meant_url = NoticeUrl() + "bank";
    const std::string meant_cert = pki().notice().Base64();
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res><link type=\"notice\"><url>" + url +
           "</url><cert>" + cert + "</cert><signValue>" +
           pki().adapter().Sign(meant_url + meant_cert) + "</signValue></link></res>\n";
  }
  void ExpectNothingStored(const std::string& reply, const std::string& line) {
    const std::string quillane = ReadFileOrEmpty(QuillanePath());
    AnswerAdapter(200, reply);
    EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
    EXPECT_TRUE(log_.Has(3, line)) << log_.Text();
    EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyMsgDataSignResult failed -1"));
    EXPECT_FALSE(FileExists(HeadPath()));
    EXPECT_EQ(ReadFileOrEmpty(QuillanePath()), quillane);
  }
};

TEST_F(AdapterLookalikeTest, BestFitInTheUrlStoresNothing) {
  const std::string url = NoticeUrl() + "b\xC3\xA2nk";
  ExpectNothingStored(Forged(url, pki().notice().Base64()),
                      NotExact("U+00E2", url.find("\xC3\xA2")));
}

TEST_F(AdapterLookalikeTest, BestFitInTheCertificateStoresNothing) {
  const std::string url = NoticeUrl() + "bank";
  std::string cert = pki().notice().Base64();
  const size_t a = cert.find('a');
  ASSERT_NE(a, std::string::npos);
  cert.replace(a, 1, "\xC2\xAA");
  ExpectNothingStored(Forged(url, cert), NotExact("U+00AA", url.size() + a));
}

// The layouts a correct server sends: merged as before, with no failure.
struct LayoutCase {
  const char* name;
  std::string inside;        // what "res" holds before "signValue"
  std::string signed_bytes;  // from the first "<msglist" to the last "</msglist>"
};

void PrintTo(const LayoutCase& tc, std::ostream* os) { *os << tc.name; }

std::vector<LayoutCase> Layouts() {
  const std::string first = EndToEndTest::NoticeList({{"N", "new"}}, "B", "T1");
  const std::string second = EndToEndTest::NoticeList({{"X", "second list"}}, "A", "T2");
  return {
      {"OneList", first, first},
      {"TwoLists", first + "\n" + second, first + "\n" + second},
      {"CommentsBeforeAndAfter", "<!-- today's notices -->\n" + first + "\n<!-- end -->\n",
       first},
      {"CommentAfterNamingTheEndTag", first + "<!-- closed by </msglist> -->",
       first + "<!-- closed by </msglist>"},
      {"OtherElementsAround", "<server>n1</server>" + first + "<stats count=\"1\"/>", first},
  };
}

class LegitimateLayout : public SignedListTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LegitimateLayout, IsVerifiedAndMerged) {
  AnswerNotices(200, Reply(GetParam().inside, GetParam().signed_bytes));
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0);
  EXPECT_STREQ(buffer, "T1");
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T1");
  EXPECT_EQ(HostMessages(), (Messages{{"A", "cached A"}, {"C", "cached C"}, {"N", "new"}}));
  EXPECT_FALSE(log_.Has(3, kNotTheSignedList));
  EXPECT_FALSE(log_.Has(3, "[DecryptRetMsgData]"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LegitimateLayout, testing::ValuesIn(Layouts()),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wendle::test
