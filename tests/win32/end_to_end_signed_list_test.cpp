// Only what the notice server signed reaches the cache: replies whose
// structure carries a list other than the signed bytes, and signed bytes
// that are not the text that was verified, change neither the cache file
// nor the cache head file; the layouts a correct server sends are merged as
// before. On Windows: the DLL by its decorated exports, the registered
// software component, replies signed with the test PKI's keys, a local
// server.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end_win32.h"

namespace wendle::test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr char kNotTheSignedList[] =
    "[ParseMsgListData]msglist in res is not the signed msglist, reply refused.";

class WindowsSignedListTest : public WindowsEndToEndTest {
 protected:
  void SetUp() override {
    WindowsEndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    Configure();
    WriteCacheFile({{"A", "cached A"}, {"B", "cached B"}, {"C", "cached C"}});
  }

  // A reply whose "res" holds |inside| and the signature over |signed_bytes|.
  std::string Reply(const std::string& inside, const std::string& signed_bytes) const {
    return kDeclaration + std::string("<res>") + inside + "<signValue>" +
           notice().Sign(signed_bytes) + "</signValue></res>\n";
  }

  // Fetches |reply| and expects it refused: -1, the host's buffer, the cache
  // file and the cache head file all as they were.
  void ExpectRefused(const std::string& reply) {
    const std::string cache = ReadFileOrEmpty(CachePath());
    const std::string head = ReadFileOrEmpty(HeadPath());
    AnswerNotices(200, reply);
    char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
    EXPECT_EQ(GetMsgListFromMsgServer(buffer), -1);
    EXPECT_STREQ(buffer, "stale");
    EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);
    EXPECT_EQ(ReadFileOrEmpty(HeadPath()), head);
    EXPECT_EQ(HostMessages(), (Messages{{"A", "cached A"}, {"B", "cached B"}, {"C", "cached C"}}));
  }
};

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

class WindowsHiddenSignedList : public WindowsSignedListTest,
                         public testing::WithParamInterface<HiddenListCase> {};

TEST_P(WindowsHiddenSignedList, UnsignedListIsNotStored) {
  const std::string signed_list = NoticeList({{"S", "signed"}}, "", "T-signed");
  const std::string unsigned_list =
      "<msglist type=\"notice\" currentTime=\"T-forged\">" + MsgElements({{"F", "forged"}}) +
      "<invalidMsgIds>A;B;C</invalidMsgIds></msglist >";
  ExpectRefused(Reply(GetParam().before + signed_list + GetParam().after + unsigned_list,
                      signed_list));
  EXPECT_TRUE(log_.Has(1, "[DecryptRetMsgData]call VerifyMsgDataSign ok.")) << log_.Text();
  EXPECT_TRUE(log_.Has(3, kNotTheSignedList)) << log_.Text();
}

INSTANTIATE_TEST_SUITE_P(Places, WindowsHiddenSignedList,
                         testing::Values(HiddenListCase{"Comment", "<!--", "-->"},
                                         HiddenListCase{"Cdata", "<note><![CDATA[", "]]></note>"},
                                         HiddenListCase{"OtherElement", "<archive>", "</archive>"}),
                         [](const testing::TestParamInfo<HiddenListCase>& info) {
                           return std::string(info.param.name);
                         });

// The signed list holds "a?b"; the reply carries the invalid byte 0xFF in
// place of the "?". The lossy conversion before verification made both the
// same text, and the raw byte went into the cache file.
TEST_F(WindowsSignedListTest, InvalidUtf8BehindAQuestionMarkIsRefused) {
  const std::string signed_list = NoticeList({{"Q", "a?b"}}, "", "T-signed");
  std::string sent_list = signed_list;
  sent_list.replace(sent_list.find("a?b"), 3, "a\xFF" "b");
  ExpectRefused(Reply(sent_list, signed_list));
  EXPECT_TRUE(log_.Has(3, "[VerifyMsgDataSignResult]plain data is not well-formed UTF-8, not "
                          "verified."))
      << log_.Text();
  EXPECT_TRUE(log_.Has(3, "[DecryptRetMsgData]call VerifyMsgDataSign failed, error -1."));
}

// A signed server time with a line break, which the cache head file refuses
// to record, refuses the reply before the first write: the cache file and
// the head file stay byte for byte as they were (before, the notices were
// merged, and the head file kept the keys written before the refused one).
TEST_F(WindowsSignedListTest, ServerTimeWithALineBreakChangesNothing) {
  const std::string list = NoticeList({{"N", "new"}}, "A", "2026-12-23&#10;x=1");
  ExpectRefused(Reply(list, list));
  EXPECT_TRUE(log_.Has(3, "[DecryptRetMsgData]currentTime 2026-12-23\\x0Ax=1 cannot be stored "
                          "as lastTime in "))
      << log_.Text();
  // The next good reply is merged and recorded whole.
  AnswerNotices(200, NoticeReply({{"N", "new"}}, "A", "T1", notice()));
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T1");
}

// A character that code page 936 writes by best fit verifies as its
// stand-in under the system's own conversion too: refused before the
// component is called.
TEST_F(WindowsSignedListTest, BestFitStandInIsRefused) {
  const std::string signed_list = NoticeList({{"N2", "new"}}, "", "T-signed");
  std::string sent_list = signed_list;
  const size_t at = sent_list.find("<id>N2") + 5;
  sent_list.replace(at, 1, "\xC2\xB2");
  ExpectRefused(Reply(sent_list, signed_list));
  EXPECT_TRUE(log_.Has(3, "[VerifyMsgDataSignResult]plain data character U+00B2 at byte " +
                              std::to_string(at) +
                              " does not convert exactly to the system code page, not verified."))
      << log_.Text();
}

// The layouts a correct server sends: merged as before, with no failure.
struct LayoutCase {
  const char* name;
  std::string inside;        // what "res" holds before "signValue"
  std::string signed_bytes;  // from the first "<msglist" to the last "</msglist>"
};

void PrintTo(const LayoutCase& tc, std::ostream* os) { *os << tc.name; }

std::vector<LayoutCase> Layouts() {
  const std::string first = WindowsEndToEndTest::NoticeList({{"N", "new"}}, "B", "T1");
  const std::string second = WindowsEndToEndTest::NoticeList({{"X", "second list"}}, "A", "T2");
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

class WindowsLegitimateLayout : public WindowsSignedListTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(WindowsLegitimateLayout, IsVerifiedAndMerged) {
  AnswerNotices(200, Reply(GetParam().inside, GetParam().signed_bytes));
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0);
  EXPECT_STREQ(buffer, "T1");
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T1");
  EXPECT_EQ(HostMessages(), (Messages{{"A", "cached A"}, {"C", "cached C"}, {"N", "new"}}));
  EXPECT_FALSE(log_.Has(3, kNotTheSignedList));
  EXPECT_FALSE(log_.Has(3, "[DecryptRetMsgData]"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowsLegitimateLayout, testing::ValuesIn(Layouts()),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wendle::test
