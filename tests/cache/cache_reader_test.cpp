// Both reading chains on real files, with the day fixed through Env.
#include "cache/cache_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WendleBusiness.h"
#include "cache/cache_document.h"
#include "cache/cache_merge.h"
#include "cache/msg_list.h"
#include "cache_test_util.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Item;
using test::WriteFile;

// Compared as the number 20240315; the dates of the cases below are chosen around it.
constexpr char kToday[] = "2024-03-15";

// The exported list as records, nulls as empty texts.
struct Exported {
  // The two vectors run in parallel. The flag is needed because a null url and an empty one both
  // become "" in items.
  std::vector<MsgItem> items;
  std::vector<bool> url_is_null;
};

// Copies only; the list stays with the caller, who must still free it.
Exported Collect(_MsgList_* head) {
  Exported out;
  auto text = [](const char* p) { return std::string(p == nullptr ? "" : p); };
  for (_MsgList_* node = head; node != nullptr; node = node->next) {
    out.items.push_back(MsgItem{text(node->id), text(node->title), text(node->content),
                                text(node->url), text(node->startDate), text(node->endDate)});
    out.url_is_null.push_back(node->url == nullptr);
  }
  return out;
}

class CacheReaderTest : public test::CacheFileTest {
 protected:
  // Replaces the real day for the date checks, so that the fixed dates in these tests do not
  // expire.
  CacheReaderTest() { env_.today = kToday; }

  // The host chain on the file at path_.
  std::vector<std::string> HostIds(const std::string& file_text) {
    return test::Ids(HostRead(file_text).items);
  }
  Exported HostRead(const std::string& file_text) {
    WriteFile(path_, file_text);
    _MsgList_* head = nullptr;
    EXPECT_EQ(GetOldMsgListCacheDataEx(&env_, head, path_, &damage_), 0);
    Exported out = Collect(head);
    FreeMsgList(head);
    return out;
  }
  // The merge chain on the file at path_, as the merge loads it: the ids,
  // and the read's result.
  int MergeRead(MsgIdList* ids) {
    std::unique_ptr<CacheMerge> cache = CacheMerge::Open(&env_, path_);
    EXPECT_NE(cache, nullptr);
    return cache == nullptr ? -1 : GetOldMsgListCacheData(cache->file().doc(), ids);
  }
  MsgIdList MergeRead(const std::string& file_text) {
    WriteFile(path_, file_text);
    MsgIdList ids;
    EXPECT_EQ(MergeRead(&ids), 0);
    return ids;
  }

};

TEST_F(CacheReaderTest, DateRules) {
  // A date is read as a leading number with its dashes dropped, and is valid when start <=
  // 20240315 <= end. "2024-3-1" gives 202431, which is below today, so it has started; "2024-4-1"
  // gives 202441, also below today, so as an end it is past. "2024/03/01" stops at the slash and
  // gives 2024. "99999999999" saturates at 2147483647: an end never reached, but also a start
  // never reached.
  struct Case {
    const char* start;
    const char* end;
    bool valid;
  } cases[] = {
      {"2024-03-15", "2024-03-20", true},   // starts today
      {"2024-03-01", "2024-03-15", true},   // ends today
      {"2024-03-15", "2024-03-15", true},   // today only
      {"2024-03-01", "2024-03-14", false},  // ended yesterday
      {"2024-03-16", "2024-03-20", false},  // starts tomorrow
      {"", "2024-03-20", true},             // no start date
      {"2024-03-01", "", false},            // no end date: never valid
      {"", "", false},
      {"20240301", "20240320", true},       // without dashes
      {"2024-3-1", "2024-12-31", true},     // six digits: an early start
      {"2024-01-01", "2024-4-1", false},    // six digits: an end long past
      {"2024/03/01", "2024-12-31", true},   // "2024" alone
      {" +2024-03-01", " 2024-12-31x", true},
      {"2024-03-01", "99999999999", true},  // saturates to INT32_MAX
      {"99999999999", "99999999999", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    if (c.valid) expected.push_back("m");
    EXPECT_EQ(HostIds(test::CacheXml({Item("m", "t", c.start, c.end)})), expected)
        << c.start << " .. " << c.end;
  }
}

TEST_F(CacheReaderTest, ValidMessagesInFileOrderConvertedToTheSystemCodePage) {
  test::LogCapture log;
  MsgItem chinese = Item("1", "\xE4\xB8\xAD\xE6\x96\x87\xE0\xB8\x81");  // "中文" and a Thai letter
  MsgItem expired = Item("2", "old", "2024-01-01", "2024-02-01");
  MsgItem third = Item("3");
  third.url = "";
  Exported out = HostRead(test::CacheXml({chinese, expired, third}));
  ASSERT_EQ(test::Ids(out.items), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(out.items[0].title, test::Gbk("\xE4\xB8\xAD\xE6\x96\x87") + "?");
  EXPECT_EQ(out.items[0].content, "content of 1");
  EXPECT_EQ(out.items[0].startDate, "2024-01-01");
  EXPECT_EQ(out.url_is_null, (std::vector<bool>{false, true}));
  EXPECT_TRUE(log.Has(1, "[RecursionReadXmlEx]key title value " + test::Gbk("\xE4\xB8\xAD\xE6\x96\x87") + "?."));
  EXPECT_TRUE(log.Has(1, "[RecursionReadXmlEx] msg (id 3) date valid, add cache file."));
  EXPECT_TRUE(log.Has(2, "[RecursionReadXmlEx] msg date invalid,not add cache file."));
  EXPECT_TRUE(log.Has(1, "[GetOldMsgListCacheDataEx] msglist count, 2."));

  // The merge chain reads every message, its texts as stored (UTF-8).
  MsgIdList all = MergeRead(test::CacheXml({chinese, expired, third}));
  ASSERT_EQ(all, (MsgIdList{"1", "2", "3"}));
  EXPECT_TRUE(log.Has(1, "[RecursionReadXml]key title value " + chinese.title + "."));
  EXPECT_TRUE(log.Has(1, "[RecursionReadXml]key id value 2."));
  EXPECT_TRUE(log.Has(1, "[GetOldMsgListCacheData]old msglist count, 3."));
}

TEST_F(CacheReaderTest, MessagesAreFoundByTheirFieldsWhateverTheLayout) {
  const std::string fields_reordered =
      "<msg><endDate>2024-12-31</endDate><extra>x</extra><title>T</title><id>a</id>"
      "<startDate>2024-01-01</startDate></msg>";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;
  } cases[] = {
      {"fields in another order", test::CacheXml(fields_reordered), {"a"}},
      {"other element names", "<data><items><x><id>a</id><endDate>2024-12-31</endDate></x>"
                              "<y><endDate>2024-12-31</endDate><id>b</id></y></items></data>",
       {"a", "b"}},
      {"no id", test::CacheXml("<msg><title>t</title><endDate>2024-12-31</endDate></msg>"), {}},
      {"empty id", test::CacheXml(test::MsgXml(Item(""))), {}},
      {"same id twice", test::CacheXml({Item("d"), Item("d")}), {"d", "d"}},
      {"later field wins", test::CacheXml("<msg><id>a</id><id>b</id><endDate>2024-12-31</endDate></msg>"),
       {"b"}},
      {"CDATA and white space", test::CacheXml("<msg><id><![CDATA[ c ]]></id><title>  a \n b </title>"
                                               "<endDate>2024-12-31</endDate></msg>"),
       {" c "}},
      // A text is what TinyXML's Value() gives: up to a zero byte.
      {"zero byte in the id", test::CacheXml("<msg><id>a&#x0;b</id><endDate>2024-12-31</endDate></msg>"),
       {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostIds(c.text), c.ids) << c.name;
    EXPECT_EQ(MergeRead(c.text), c.ids) << c.name;
  }
  EXPECT_EQ(HostRead(test::CacheXml(fields_reordered)).items[0].title, "T");
  // Inner white space is condensed, outer removed.
  Exported spaced = HostRead(test::CacheXml(
      "<msg><id>a</id><title>  a \n b </title><endDate>2024-12-31</endDate></msg>"));
  EXPECT_EQ(spaced.items[0].title, "a b");
}

// Each message holds only the fields of its own element, whatever the
// messages before it held: long texts, missing fields, a group nested inside
// a message (which is a message of its own and ends first).
TEST_F(CacheReaderTest, EachMessageHoldsOnlyItsOwnFields) {
  const std::string long_text(300, 'x');
  MsgItem full = Item("full-0000000000000000000000000001", long_text);
  full.content = long_text + "c";
  full.url = "https://example.test/" + long_text;
  const std::string bare = "<msg><id>bare</id><endDate>2024-12-31</endDate></msg>";
  const std::string nested =
      "<msg><id>outer</id><title>outer title</title>"
      "<group><id>inner</id><content>inner content</content><endDate>2024-12-31</endDate></group>"
      "<endDate>2024-12-31</endDate></msg>";
  const std::string text =
      test::CacheXml(test::MsgXml(full) + bare + nested + test::MsgXml(full) + bare);

  MsgItem bare_item{"bare", "", "", "", "", "2024-12-31"};
  MsgItem inner{"inner", "", "inner content", "", "", "2024-12-31"};
  MsgItem outer{"outer", "outer title", "", "", "", "2024-12-31"};
  const std::vector<MsgItem> expected = {full, bare_item, inner, outer, full, bare_item};
  auto same = [](const MsgItem& a, const MsgItem& b) {
    return a.id == b.id && a.title == b.title && a.content == b.content && a.url == b.url &&
           a.startDate == b.startDate && a.endDate == b.endDate;
  };

  EXPECT_EQ(MergeRead(text), test::Ids(expected));
  Exported host = HostRead(text);
  ASSERT_EQ(host.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(same(host.items[i], expected[i])) << "host, message " << i;
    EXPECT_EQ(host.url_is_null[i], expected[i].url.empty()) << "host, message " << i;
  }
}

// The merge's read logs every text it reads, one line each, and keeps the
// ids alone: the merge compares nothing else.
TEST_F(CacheReaderTest, MergeReadLogsEveryTextAndGivesTheIds) {
  MsgItem chinese = Item("1", "\xE4\xB8\xAD\xE6\x96\x87");
  WriteFile(path_, test::CacheXml(test::MsgXml(chinese) + "<msg><title>no id</title></msg>" +
                                  test::MsgXml(Item("2")) +
                                  "<msg><id>a&#x0;b</id><group><id>inner</id></group></msg>"));
  test::LogCapture log;
  MsgIdList ids{"stale"};
  EXPECT_EQ(MergeRead(&ids), 0);
  EXPECT_EQ(ids, (MsgIdList{"1", "2", "inner", "a"}));
  const std::vector<std::string> lines = test::LogLinesWith(log.Text(), "[GetOldMsgListCacheData]");
  EXPECT_EQ(lines, (std::vector<std::string>{"[GetOldMsgListCacheData]begin.",
                                             "[GetOldMsgListCacheData]old msglist count, 4."}));
  // One line per text field: six, one, six and two.
  EXPECT_EQ(test::LogLinesWith(log.Text(), "[RecursionReadXml]").size(), 15u);
  EXPECT_TRUE(log.Has(1, "[RecursionReadXml]key title value no id."));
}

TEST_F(CacheReaderTest, MissingOrEmptyFile) {
  test::LogCapture log;
  _MsgList_* head = nullptr;
  EXPECT_EQ(GetOldMsgListCacheDataEx(&env_, head, path_, &damage_), -1);
  EXPECT_EQ(head, nullptr);
  EXPECT_TRUE(log.Has(3, "[GetOldMsgListCacheDataEx]call ParseMsgCacheDataFileEx failed, error -1."));
  MsgIdList list{"stale"};
  EXPECT_EQ(MergeRead(&list), -1);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(log.Has(3, "[GetOldMsgListCacheData]call ParseMsgCacheDataFile failed, error -1."));
  for (const char* text : {"", "   ", "<!-- only a comment -->"}) {
    WriteFile(path_, text);
    EXPECT_EQ(ParseMsgCacheDataFileEx(&env_, path_, head, &damage_), -1) << text;
    EXPECT_EQ(MergeRead(&list), -1) << text;
  }
}

// A file cut short is read as far as it loaded: the host gets what was read
// (a notice cut after its end date is shown, one cut before has none), with
// a level-3 line that names the file and where the read stopped; the
// merge's read leaves out the notice whose element the damage cut short, as
// a rewrite does not write it back.
TEST_F(CacheReaderTest, FileThatLoadsInPartIsReadAsFarAsItLoaded) {
  const std::string whole = test::CacheXml({Item("1"), Item("2", "title", "2024-01-01")});
  const size_t second = whole.find("<msg><id>2</id>");
  struct Case {
    const char* name;
    size_t cut;
    size_t stop;  // the first byte of what could not be read
    std::vector<std::string> host;
  } cases[] = {
      {"in a title's start tag", second + 20, second + 15, {"1"}},
      {"in a title", second + 24, second + 22, {"1"}},
      {"after the end date", whole.find("</msg></msglist>"), whole.find("</msg></msglist>"),
       {"1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = whole.substr(0, c.cut);
    test::LogCapture log;
    EXPECT_EQ(HostIds(cut), c.host);
    EXPECT_TRUE(log.Has(3, "[ParseMsgCacheDataFileEx]cache file " + path_ +
                               " is damaged: its read stopped at byte " + std::to_string(c.stop) +
                               " of " + std::to_string(c.cut) + " (line 2, column " +
                               std::to_string(c.stop - whole.find('\n')) +
                               "), it ends inside an element."))
        << log.Text();
    EXPECT_EQ(MergeRead(cut), MsgIdList{"1"});
  }
}

TEST_F(CacheReaderTest, DeeplyNestedFileIsAFileThatDidNotLoad) {
  std::string deep = "<?xml version=\"1.0\"?><res><msglist>" + test::MsgXml(Item("1"));
  for (int i = 0; i < 100000; ++i) deep += "<msg>";
  WriteFile(path_, deep);
  _MsgList_* head = nullptr;
  EXPECT_EQ(ParseMsgCacheDataFileEx(&env_, path_, head, &damage_), -1);
  EXPECT_EQ(head, nullptr);
  MsgIdList list;
  EXPECT_EQ(MergeRead(&list), -1);
  EXPECT_TRUE(list.empty());
}

// The nesting bound is exact: "res" is the first level; a file nested 256
// levels is read, one nested 257 levels is a file that did not load.
TEST_F(CacheReaderTest, FileNestedToTheBoundIsReadAndOneLevelDeeperIsNot) {
  for (int depth : {256, 257}) {
    SCOPED_TRACE(depth);
    std::string nested;  // from the third level, below "msglist"
    for (int level = 3; level <= depth; ++level) nested = "<d>" + nested + "</d>";
    WriteFile(path_, test::CacheXml(test::MsgXml(Item("1")) + nested));
    const bool loads = depth == 256;
    const std::vector<std::string> ids = loads ? std::vector<std::string>{"1"} : std::vector<std::string>{};
    _MsgList_* head = nullptr;
    EXPECT_EQ(ParseMsgCacheDataFileEx(&env_, path_, head, &damage_), loads ? 0 : -1);
    EXPECT_EQ(test::Ids(Collect(head).items), ids);
    FreeMsgList(head);
    MsgIdList list;
    EXPECT_EQ(MergeRead(&list), loads ? 0 : -1);
    EXPECT_EQ(list, ids);
  }
}

TEST_F(CacheReaderTest, AppendsBehindAListThatIsNotEmpty) {
  WriteFile(path_, test::CacheXml({Item("2"), Item("3")}));
  _MsgList_* head = NewMsgListNode();
  bool ok = true;
  head->id = NewMsgListText("1", &ok);
  EXPECT_EQ(ParseMsgCacheDataFileEx(&env_, path_, head, &damage_), 0);
  EXPECT_EQ(test::Ids(Collect(head).items), (std::vector<std::string>{"1", "2", "3"}));
  FreeMsgList(head);
}

}  // namespace
}  // namespace wendle
