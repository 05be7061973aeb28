// GetMsgContentFromCacheFile, ReleaseMsgContentMemory and
// DeleteMsgFromCacheFile on a real cache file in a temporary XDG_DATA_HOME,
// with dates relative to the real today.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "notice/msg_item.h"
#include "cache_calls.h"
#include "cache_xml_text.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::CacheXml;
using test::TestedCacheCalls;

// The local date |offset| days from today, "%Y-%m-%d".
std::string Day(int offset) {
  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  local.tm_mday += offset;
  local.tm_hour = 12;  // away from a daylight-saving change at midnight
  std::mktime(&local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
}

// A node's texts, "(null)" for a null pointer.
struct Node {
  std::string id, title, content, url, start, end;
};

class CacheEndToEndTest : public ::testing::Test {
 protected:
  void WriteCache(const std::string& text) { test::WriteFile(cache_file_, text); }

  // Calls GetMsgContentFromCacheFile, copies the list and releases it.
  std::vector<Node> GetMsgContent() {
    _MsgList_* head = nullptr;
    EXPECT_EQ(TestedCacheCalls().get_msg_content(head), 0);
    std::vector<Node> nodes;
    auto text = [](const char* p) { return p == nullptr ? std::string("(null)") : std::string(p); };
    for (_MsgList_* n = head; n != nullptr; n = n->next) {
      nodes.push_back(Node{text(n->id), text(n->title), text(n->content), text(n->url),
                           text(n->startDate), text(n->endDate)});
    }
    TestedCacheCalls().release_msg_content(head);
    return nodes;
  }
  std::vector<std::string> ValidIds() {
    std::vector<std::string> ids;
    for (const Node& n : GetMsgContent()) ids.push_back(n.id);
    return ids;
  }
  // Every cached id, whatever its dates.
  std::vector<std::string> CachedIds() {
    std::string text = test::ReadFileOrEmpty(cache_file_);
    std::vector<std::string> ids;
    for (size_t at = text.find("<id>"); at != std::string::npos; at = text.find("<id>", at + 1)) {
      ids.push_back(text.substr(at + 4, text.find("</id>", at) - at - 4));
    }
    return ids;
  }

  test::TempDir data_home_;
  test::ScopedEnvVar xdg_{"XDG_DATA_HOME", data_home_.path()};
  std::string cache_file_ = data_home_.Sub("Tarvel/Wendle/WendleCacheData.xml");
  const std::string today_ = Day(0), yesterday_ = Day(-1), tomorrow_ = Day(1);
};

TEST_F(CacheEndToEndTest, ValidMessagesInFileOrderInTheSystemCodePage) {
  test::LogCapture log;
  WriteCache(CacheXml({
      {"1", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98", "c1", "http://u/1", yesterday_, tomorrow_},
      {"2", "expired", "c2", "http://u/2", "2000-01-01", yesterday_},
      {"3", "\xE0\xB8\x81 Thai", "", "", today_, today_},
  }));
  std::vector<Node> nodes = GetMsgContent();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].id, "1");
  EXPECT_EQ(nodes[0].title, test::Gbk("\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98"));
  EXPECT_EQ(nodes[0].title, "\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2");  // "中文标题" in GBK
  EXPECT_EQ(nodes[0].url, "http://u/1");
  EXPECT_EQ(nodes[0].start, yesterday_);
  EXPECT_EQ(nodes[1].id, "3");
  EXPECT_EQ(nodes[1].title, "? Thai");  // GBK has no Thai letters
  EXPECT_EQ(nodes[1].content, "(null)");
  EXPECT_EQ(nodes[1].url, "(null)");
  EXPECT_TRUE(log.Has(1, "[GetOldMsgListCacheDataEx] msglist count, 2."));
}

TEST_F(CacheEndToEndTest, DateRules) {
  struct Case {
    const char* name;
    std::string start, end;
    bool valid;
  } cases[] = {
      {"starts today", today_, tomorrow_, true},
      {"ends today", yesterday_, today_, true},
      {"ended yesterday", "2000-01-01", yesterday_, false},
      {"starts tomorrow", tomorrow_, "2999-12-31", false},
      {"no start date", "", tomorrow_, true},
      {"no end date", yesterday_, "", false},
      {"start without leading zeros", "2000-1-1", tomorrow_, true},
      {"end without leading zeros", yesterday_, "2999-1-1", false},
  };
  std::vector<MsgItem> msgs;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    msgs.push_back({c.name, "t", "c", "u", c.start, c.end});
    if (c.valid) expected.push_back(c.name);
  }
  WriteCache(CacheXml(msgs));
  EXPECT_EQ(ValidIds(), expected);
}

TEST_F(CacheEndToEndTest, MessagesAreFoundByTheirFields) {
  WriteCache(
      "<data><list>"
      "<msg><title>no id</title><endDate>" + tomorrow_ + "</endDate></msg>"
      "<msg><endDate>" + tomorrow_ + "</endDate><note>n</note><id>reordered</id><title>T</title></msg>"
      "<item><id>renamed</id><endDate>" + tomorrow_ + "</endDate></item>"
      "</list></data>");
  std::vector<Node> nodes = GetMsgContent();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].id, "reordered");
  EXPECT_EQ(nodes[0].title, "T");
  EXPECT_EQ(nodes[0].start, "(null)");
  EXPECT_EQ(nodes[1].id, "renamed");
}

TEST_F(CacheEndToEndTest, WithoutCacheFile) {
  _MsgList_* head = nullptr;
  EXPECT_EQ(TestedCacheCalls().get_msg_content(head), 0);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(TestedCacheCalls().delete_msg("a"), -1);
}

TEST_F(CacheEndToEndTest, PointerMustBeNullOnEntry) {
  WriteCache(CacheXml({{"1", "t", "c", "u", yesterday_, tomorrow_}}));
  _MsgList_ node{};
  _MsgList_* head = &node;
  EXPECT_EQ(TestedCacheCalls().get_msg_content(head), -1);
  EXPECT_EQ(head, &node);
}

TEST_F(CacheEndToEndTest, Delete) {
  test::LogCapture log;
  const std::string original = CacheXml({
      {"a", "t", "c", "u", yesterday_, tomorrow_},
      {"b", "t", "c", "u", yesterday_, tomorrow_},
      {"a", "t", "c", "u", "2000-01-01", yesterday_},
      {"c", "t", "c", "u", yesterday_, tomorrow_},
  });
  struct Case {
    const char* name;
    const char* id;
    int result;
    std::vector<std::string> left;
  } cases[] = {
      {"not cached", "z", 0, {"a", "b", "a", "c"}},
      {"differs in case", "A", 0, {"a", "b", "a", "c"}},
      {"carried twice", "a", 0, {"b", "c"}},
      {"null id", nullptr, -1, {"a", "b", "a", "c"}},
      {"empty id", "", -1, {"a", "b", "a", "c"}},
  };
  for (const Case& c : cases) {
    WriteCache(original);
    EXPECT_EQ(TestedCacheCalls().delete_msg(c.id), c.result) << c.name;
    EXPECT_EQ(CachedIds(), c.left) << c.name;
  }
  EXPECT_TRUE(log.Has(1, "[DeleteMsgFromCacheFile]strMsgId a."));
  EXPECT_TRUE(log.Has(1, "[DeleteInvaldInMsgCacheDataFile]exist invalid msgid, len a."));
  EXPECT_TRUE(log.Has(3, "[DeleteMsgFromCacheFile]strMsgId length is 0."));
  // The expired "a" went too; the rest are still returned.
  WriteCache(original);
  ASSERT_EQ(TestedCacheCalls().delete_msg("a"), 0);
  EXPECT_EQ(ValidIds(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(CacheEndToEndTest, DeeplyNestedCacheFileGivesAnEmptyList) {
  std::string deep = CacheXml({{"a", "t", "c", "u", yesterday_, tomorrow_}});
  for (int i = 0; i < 100000; ++i) deep += "<msg>";
  WriteCache(deep);
  EXPECT_TRUE(ValidIds().empty());
  EXPECT_EQ(TestedCacheCalls().delete_msg("a"), 0);
  EXPECT_EQ(test::ReadFileOrEmpty(cache_file_), deep);
}

}  // namespace
}  // namespace wendle
