// DeleteInvaldInMsgCacheDataFile, and DeleteMsgFromCacheFile's flow, on real
// files.
#include "cache/cache_delete.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cache/cache_document.h"
#include "cache_read_back.h"
#include "cache_test_util.h"
#include "exports/flows.h"
#include "state/cache_head_file.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Item;
using test::ReadFileOrEmpty;
using test::WriteFile;

const char kRemovedMarker[] = "[DeleteInvaldInMsgCacheDataFile]exist invalid msgid, len ";

using CacheDeleteTest = test::CacheFileTest;

TEST_F(CacheDeleteTest, RemovesEveryMessageWithTheIdAndNothingElse) {
  struct Case {
    const char* name;
    MsgIdList ids;
    std::vector<std::string> left;
  } cases[] = {
      {"one id", {"b"}, {"a", "a", "c", "A", "e"}},
      {"carried twice", {"a"}, {"b", "c", "A", "e"}},
      {"not cached", {"z"}, {"a", "b", "a", "c", "A", "e"}},
      {"differs in case", {"B"}, {"a", "b", "a", "c", "A", "e"}},
      {"empty id", {""}, {"a", "b", "a", "c", "A", "e"}},
      {"several", {"c", "a", "c"}, {"b", "A", "e"}},
      // The id text ends at the zero byte of "&#x0;", as TinyXML's Value() has it.
      {"text up to a zero byte", {"e"}, {"a", "b", "a", "c", "A"}},
  };
  for (const Case& c : cases) {
    WriteFile(path_, test::CacheXml({Item("a"), Item("b"), Item("a"), Item("c"), Item("A"),
                                     Item("e&#x0;f")}));
    EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, c.ids, path_, &damage_), 0) << c.name;
    EXPECT_EQ(CachedIds(), c.left) << c.name;
  }
}

// A comment or text whose whole content is "res" or "msglist" is not the
// element the messages are in: the delete looks past it.
TEST_F(CacheDeleteTest, CommentNamedResOrMsglistIsPassedOver) {
  const std::string msgs = test::MsgXml(Item("a")) + test::MsgXml(Item("b"));
  for (const std::string& text :
       {"<!--res-->\n<res><msglist>" + msgs + "</msglist></res>",
        "<res><!--msglist--><msglist>" + msgs + "</msglist></res>",
        "<res>msglist<msglist>" + msgs + "</msglist></res>"}) {
    WriteFile(path_, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n" + text);
    EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"a"}, path_, &damage_), 0) << text;
    EXPECT_EQ(CachedIds(), std::vector<std::string>{"b"}) << text;
  }
}

TEST_F(CacheDeleteTest, WithoutWorkToDo) {
  test::LogCapture log;
  // An empty list touches nothing, not even a missing file.
  EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {}, path_, &damage_), 0);
  EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"a"}, path_, &damage_), -1);
  EXPECT_TRUE(log.Has(3, "[DeleteInvaldInMsgCacheDataFile]" + path_ + " cache file not exist."));
  // Without "res" or "msglist" the file is not written.
  for (const char* text : {"<other><msglist/></other>", "<res><list/></res>"}) {
    WriteFile(path_, text);
    EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"a"}, path_, &damage_), 0) << text;
    EXPECT_EQ(ReadFileOrEmpty(path_), text);
  }
  EXPECT_TRUE(log.Has(2, "[DeleteInvaldInMsgCacheDataFile]no find res node."));
  EXPECT_EQ(env_.replace_calls, 0);
  // With both, the file is rewritten even when nothing matched.
  WriteFile(path_, test::CacheXml({Item("a")}));
  EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"z"}, path_, &damage_), 0);
  EXPECT_EQ(env_.replace_calls, 1);
}

// A "msg" is matched by any of its "id" elements whose first child is a text
// (a CDATA section too), compared whole and byte for byte; a "msg" without
// child elements by none.
TEST_F(CacheDeleteTest, MsgMatchesByAnyOfItsIdElements) {
  const std::string text = test::CacheXml(
      "<msg><title>x</title><id>a</id><other/><id>b</id><id><![CDATA[c]]></id><x>d</x></msg>"
      "<msg/>");
  for (const char* id : {"a", "b", "c", "x", "d", "A", ""}) {
    const bool matches = std::string("abc").find(id) != std::string::npos && *id != '\0';
    WriteFile(path_, text);
    test::LogCapture log;
    EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {id}, path_, &damage_), 0) << id;
    std::vector<std::string> removed;
    if (matches) removed.push_back(kRemovedMarker + std::string(id) + ".");
    EXPECT_EQ(test::LogLinesWith(log.Text(), kRemovedMarker), removed) << id;
    const std::string after = ReadFileOrEmpty(path_);
    EXPECT_EQ(after.find("<title>x</title>") == std::string::npos, matches) << id;
    EXPECT_NE(after.find("<msg />"), std::string::npos) << id;
  }
}

// The removal order and its log lines are those of taking the ids one after
// another, each over every "msg" in file order: a "msg" goes, and is logged,
// under the first listed id it carries; later ids, and a repeated id, find
// it gone.
TEST_F(CacheDeleteTest, RemovesInTheOrderOfTakingIdAfterId) {
  // Each "msg" holds its number and its ids.
  const std::vector<std::vector<std::string>> carried = {
      {"b"}, {"a", "b"}, {}, {"c", "a"}, {"a"}, {"b", "c"}};
  std::string msgs;
  for (size_t n = 0; n < carried.size(); ++n) {
    msgs += "<msg>";
    for (const std::string& id : carried[n]) msgs += "<id>" + id + "</id>";
    msgs += "<n>" + std::to_string(n) + "</n></msg>";
  }
  struct Case {
    MsgIdList ids;
    std::vector<std::string> lines;  // the ids of the removal lines, in order
    std::vector<std::string> left;   // the numbers of the "msg" elements left
  } cases[] = {
      {{"c", "a", "c", "b"}, {"c", "c", "a", "a", "b"}, {"2"}},
      {{"b"}, {"b", "b", "b"}, {"2", "3", "4"}},
      {{"a", "a"}, {"a", "a", "a"}, {"0", "2", "5"}},
      {{"c", "b", "a"}, {"c", "c", "b", "b", "a"}, {"2"}},
      {{"z"}, {}, {"0", "1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    std::string ids;
    for (const std::string& id : c.ids) ids += id + ";";
    SCOPED_TRACE(ids);
    WriteFile(path_, test::CacheXml(msgs));
    test::LogCapture log;
    ASSERT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, c.ids, path_, &damage_), 0);
    std::vector<std::string> lines;
    for (const std::string& id : c.lines) lines.push_back(kRemovedMarker + id + ".");
    EXPECT_EQ(test::LogLinesWith(log.Text(), kRemovedMarker), lines);
    TiXmlDocument doc(path_);
    ASSERT_TRUE(doc.LoadFile());
    std::vector<std::string> left;
    const TiXmlElement* msglist = doc.RootElement()->FirstChildElement("msglist");
    for (const TiXmlElement* msg = msglist->FirstChildElement("msg"); msg != nullptr;
         msg = msg->NextSiblingElement("msg")) {
      left.push_back(msg->FirstChildElement("n")->GetText());
    }
    EXPECT_EQ(left, c.left);
  }
}

// A rewrite that fails is reported, with the file and the system's reason.
TEST_F(CacheDeleteTest, FailedRewriteLeavesTheOldFileByteForByte) {
  test::LogCapture log;
  const std::string old = test::CacheXml({Item("a"), Item("b")});
  WriteFile(path_, old);
  env_.failing_replace.insert(path_);
  EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"a"}, path_, &damage_), -1);
  EXPECT_TRUE(log.Has(3, "[DeleteInvaldInMsgCacheDataFile]cache file " + path_ +
                             " not written, No space left on device."));
  EXPECT_EQ(ReadFileOrEmpty(path_), old);
  EXPECT_EQ(test::FileNames(dir_.path()), std::vector<std::string>{"WendleCacheData.xml"});
}

// A damaged file is copied aside before the rewrite, which writes back no
// notice the damage cut short; the damage is recorded in the cache head file
// first (the next request asks for every notice), and where that cannot be
// recorded the file is not rewritten, so that the damage is met again.
TEST_F(CacheDeleteTest, DamagedFileIsCopiedAsideAndRecordedBeforeTheRewrite) {
  const std::string whole = test::CacheXml({Item("a"), Item("b"), Item("c")});
  const std::string head = dir_.Sub("WendleCacheHead.ini");
  struct Case {
    const char* name;
    std::string damaged;
    bool record_fails;
    std::vector<std::string> left;
  } cases[] = {
      {"cut inside the list's end tag", whole.substr(0, whole.size() - 12), false, {"b", "c"}},
      {"cut inside a notice", whole.substr(0, whole.find("<id>c</id>") + 12), false, {"b"}},
      {"damage not recorded", whole.substr(0, whole.size() - 12), true, {"b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path_, c.damaged);
    std::remove(head.c_str());
    std::remove((path_ + kDamagedCopySuffix).c_str());
    if (c.record_fails) env_.failing_profile_writes.insert(head);
    test::LogCapture log;
    EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"a"}, path_, &damage_),
              c.record_fails ? -1 : 0);
    env_.failing_profile_writes.clear();
    EXPECT_TRUE(log.Has(3, "[DeleteInvaldInMsgCacheDataFile]cache file " + path_ + " is damaged"));
    if (c.record_fails) {
      EXPECT_EQ(ReadFileOrEmpty(path_), c.damaged);
      EXPECT_FALSE(test::FileExists(path_ + kDamagedCopySuffix));
      continue;
    }
    EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), c.damaged);
    EXPECT_EQ(CachedIds(), c.left);
    EXPECT_EQ(ReadNoticeHeadKey(&env_, dir_.path() + kPathSeparator, "CacheDamageCount"), "1");
  }
}

TEST_F(CacheDeleteTest, DeeplyNestedFileIsAFileThatDidNotLoad) {
  std::string deep = test::CacheXml({Item("a")});
  for (int i = 0; i < 100000; ++i) deep += "<res>";
  WriteFile(path_, deep);
  // Nothing loaded, so no "res": nothing is written.
  EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"a"}, path_, &damage_), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_), deep);
}

TEST(CopeWithDeleteMsgXMLFileTest, UsesTheCacheFileOfTheCacheDirectory) {
  test::TempDir data_home;
  test::ScopedEnvVar xdg("XDG_DATA_HOME", data_home.path());
  test::FaultEnv env;
  test::LogCapture log;
  EXPECT_EQ(RunDeleteMsgFromCacheFile(&env, "a"), -1);  // no cache file
  EXPECT_TRUE(log.Has(1, "[CopeWithDeleteMsgXMLFile]in cache xml file delete msg id,a."));
  const std::string path = data_home.Sub("Tarvel/Wendle/WendleCacheData.xml");
  WriteFile(path, test::CacheXml({Item("a"), Item("b")}));
  EXPECT_EQ(RunDeleteMsgFromCacheFile(&env, "a"), 0);
  EXPECT_EQ(test::Ids(test::ReadCachedNotices(&env, path)), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace wendle
