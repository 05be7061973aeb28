// Shared pieces of the cache tests: an Env over the real one with a chosen
// day and rewrites that can be made to fail, and cache file texts.
#ifndef WENDLE_TESTS_CACHE_CACHE_TEST_UTIL_H_
#define WENDLE_TESTS_CACHE_CACHE_TEST_UTIL_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "notice/msg_item.h"
#include "cache_xml_text.h"
#include "exports/cache_damage_record.h"
#include "fault_env.h"
#include "platform/env.h"
#include "test_env.h"

namespace wendle::test {

MsgItem Item(const std::string& id, const std::string& title = "title",
             const std::string& start = "2024-01-01", const std::string& end = "2024-12-31");

// A test with a cache file path in a temporary folder and the platform's Env
// with switches (a chosen day, rewrites that fail).
class CacheFileTest : public ::testing::Test {
 protected:
  // Every message of the file at path_ with all its texts (ReadCachedNotices).
  MsgList CachedMsgs();
  std::vector<std::string> CachedIds();

  TempDir dir_;
  FaultEnv env_;
  std::string path_ = dir_.Sub("WendleCacheData.xml");
  // The folder of path_ with its trailing separator, spelled as path_ spells
  // it (the cache directory the flows would hand down), and the record of a
  // damage that the calls on path_ report, in its cache head file.
  std::string cache_dir_ = dir_.Sub("");
  HeadFileDamageRecord damage_{&env_, cache_dir_};
};

// The ids of |list| in order.
std::vector<std::string> Ids(const MsgList& list);

// The messages of the log lines that hold |marker|, in order.
std::vector<std::string> LogLinesWith(const std::string& log, const std::string& marker);

}  // namespace wendle::test

#endif  // WENDLE_TESTS_CACHE_CACHE_TEST_UTIL_H_

namespace wendle::test {

// Texts made of random pieces of XML, well formed or not, including the
// pieces that lead TinyXML's reader astray (UTF-8 lead bytes, unfinished
// entities, quotes, declarations inside elements). Deterministic per seed.
std::vector<std::string> RandomXmlTexts(unsigned seed, int count, int max_pieces);

// The deepest element level under |node| (a child element of |node| is
// level 1).
int TreeDepth(const TiXmlNode& node);

}  // namespace wendle::test
