// The day recorders write each record as one list, through this system's
// Env over real files: one replacement of the head file, the same bytes as
// the keys written one by one, and on failure the file as it was, with the
// key the failure concerns logged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_env.h"
#include "platform/posix/posix_env.h"
#include "replacement_counting_env.h"
#include "state/cache_head_file.h"
#include "state/day_throttle.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

constexpr char kToday[] = "2024-03-01";

// The platform's Env with its replacements counted and, on demand, refused
// as a full disk refuses them, under an Env whose clock is on one day.
struct CountedPlatform {
  CountedPlatform() { env.today = kToday; }
  test::ReplacementCountingEnv platform;
  test::FaultEnv env{&platform};
};

struct Record {
  const char* name;
  std::function<bool(Env*, const std::string&)> save;
};

std::vector<Record> Records() {
  return {
      {"NoticeOkNewDay",
       [](Env* env, const std::string& dir) {
         return SaveMsgServerConnectOK(env, "2024-03-01 10:00:00", dir, 1, "UID-1");
       }},
      {"NoticeOkAfterFailures",
       [](Env* env, const std::string& dir) { return SaveMsgServerConnectOK(env, "T1", dir, 2, "UID-1"); }},
      {"AdapterOkNewDay",
       [](Env* env, const std::string& dir) {
         return SaveAdapterConnectOK(env, "http://n/?id=", "MIINEW", dir, 1, "UID-1");
       }},
      {"AdapterOkAfterFailures",
       [](Env* env, const std::string& dir) {
         return SaveAdapterConnectOK(env, "http://n/?id=", "MIINEW", dir, 2, "UID-1");
       }},
      {"NoticeFailNewDay",
       [](Env* env, const std::string& dir) { return SaveMsgServerConnectFail(env, dir, 1, 1); }},
      {"NoticeFailAgain",
       [](Env* env, const std::string& dir) { return SaveMsgServerConnectFail(env, dir, 2, 3); }},
      {"AdapterFailNewDay",
       [](Env* env, const std::string& dir) { return SaveAdapterConnectFail(env, dir, 1, 1); }},
      {"AdapterFailAgain",
       [](Env* env, const std::string& dir) { return SaveAdapterConnectFail(env, dir, 2, 2); }},
  };
}

struct Start {
  const char* name;
  const char* file;  // nullptr: no head file
};

const Start kStarts[] = {
    {"NoFile", nullptr},
    {"ConfigurationOnly",
     "[AdapterCacheData]\r\nNoticeServerURL=http://n/?id=\r\nNoticeServerCert=MIIOLD\r\n"
     "CertUniqueID=UID-0\r\n"},
    {"YesterdaysSuccess",
     "[WendleHead]\nlastTime=T0\nDate=2024-02-29\nCurrentDayConnectOK=true\nCertUniqueID=UID-0\n"
     "[AdapterCacheData]\nDate=2024-02-29\nCurrentDayConnectOK=true\nNoticeServerURL=http://old/\n"
     "CertUniqueID=UID-0\nNoticeServerCert=MIIOLD\n"},
    {"TodaysFailures",
     "; kept\n[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=2\n\n"
     "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=1"},
};

std::string Dir(const TempDir& dir) { return dir.path() + kPathSeparator; }

TEST(DayRecordListTest, IsOneReplacementWithTheBytesOfTheKeysOneByOne) {
  for (const Start& start : kStarts) {
    for (const Record& record : Records()) {
      SCOPED_TRACE(std::string(start.name) + ", " + record.name);
      TempDir one_by_one_dir;
      TempDir listed_dir;
      if (start.file != nullptr) {
        WriteFile(CacheHeadFilePath(Dir(one_by_one_dir)), start.file);
        WriteFile(CacheHeadFilePath(Dir(listed_dir)), start.file);
      }
      // The same platform, each key written by itself.
      PosixEnv platform;
      test::FaultEnv one_by_one(&platform);
      one_by_one.today = kToday;
      one_by_one.profile_lists_key_by_key = true;
      CountedPlatform listed;
      EXPECT_TRUE(record.save(&one_by_one, Dir(one_by_one_dir)));
      EXPECT_TRUE(record.save(&listed.env, Dir(listed_dir)));
      EXPECT_EQ(listed.platform.replacements, 1);
      EXPECT_EQ(ReadFileOrEmpty(CacheHeadFilePath(Dir(listed_dir))),
                ReadFileOrEmpty(CacheHeadFilePath(Dir(one_by_one_dir))));
    }
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// A record whose replacement fails leaves the file as it was (so the day
// stays as open as it was), and names the list's first key: the write that
// would have failed first.
TEST(DayRecordListTest, FailedReplacementLeavesTheFileAndNamesTheFirstKey) {
  struct Case {
    const char* start;
    const char* record;
    const char* line;
  } cases[] = {
      {"NoFile", "NoticeOkNewDay", "[WriteNoticeHeadKey]Date"},
      {"YesterdaysSuccess", "NoticeOkNewDay", "[WriteNoticeHeadKey]CurrentDayConnectOK"},
      {"YesterdaysSuccess", "AdapterOkNewDay", "[WriteAdapterCacheKey]CurrentDayConnectOK"},
      {"TodaysFailures", "AdapterOkAfterFailures", "[WriteAdapterCacheKey]NoticeServerURL"},
      {"NoFile", "NoticeFailNewDay", "[WriteNoticeHeadKey]Date"},
      {"TodaysFailures", "NoticeFailAgain", "[WriteNoticeHeadKey]CurrentDayConnectOK"},
      {"ConfigurationOnly", "AdapterFailNewDay", "[WriteAdapterCacheKey]Date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ", " + c.record);
    TempDir dir;
    const std::string path = CacheHeadFilePath(Dir(dir));
    for (const Start& start : kStarts) {
      if (std::string(start.name) == c.start && start.file != nullptr) WriteFile(path, start.file);
    }
    const bool existed = test::FileExists(path);
    const std::string before = ReadFileOrEmpty(path);
    test::LogCapture log;
    CountedPlatform counted;
    counted.platform.refuse = true;
    for (const Record& record : Records()) {
      if (record.name == std::string(c.record)) {
        EXPECT_FALSE(record.save(&counted.env, Dir(dir)));
      }
    }
    EXPECT_EQ(counted.platform.replacements, 1);
    EXPECT_EQ(test::FileExists(path), existed);
    EXPECT_EQ(ReadFileOrEmpty(path), before);
    EXPECT_TRUE(log.Has(3, std::string(c.line) + " not written to " + path +
                               ", No space left on device."))
        << log.Text();
    EXPECT_EQ(Count(log.Text(), " not written to "), 1u) << log.Text();
  }
}

// A value the file cannot take refuses the whole record: nothing is
// written, and the line names that value's key as a write of it alone would.
TEST(DayRecordListTest, RefusedValueWritesNothingAndIsNamed) {
  TempDir dir;
  const std::string path = CacheHeadFilePath(Dir(dir));
  const std::string before = kStarts[2].file;
  WriteFile(path, before);
  test::LogCapture log;
  CountedPlatform counted;
  Env* env = &counted.env;
  EXPECT_FALSE(SaveMsgServerConnectOK(env, "T1\n[WendleHead]\nCurrentDayConnectOK=true", Dir(dir),
                                      1, "UID-1"));
  EXPECT_FALSE(SaveAdapterConnectOK(env, "http://notice/?id=", "MII\nABC", Dir(dir), 1, "UID-1"));
  EXPECT_EQ(counted.platform.replacements, 0);
  EXPECT_EQ(ReadFileOrEmpty(path), before);
  EXPECT_TRUE(log.Has(3, "[WriteNoticeHeadKey]lastTime not written to " + path +
                             ", the value holds a line break."));
  EXPECT_TRUE(log.Has(3, "[WriteAdapterCacheKey]NoticeServerCert not written to " + path +
                             ", the value holds a line break."));
  EXPECT_EQ(Count(log.Text(), " not written to "), 2u) << log.Text();
  // Yesterday's success does not stand for today.
  int count = 0;
  std::string last_time;
  EXPECT_EQ(CheckConnectMsgServerOKOnCurrentDay(env, Dir(dir), &last_time, &count), 1);
  EXPECT_EQ(CheckConnectAdapterOKOnCurrentDay(env, Dir(dir), "UID-1", &count), 1);
}

}  // namespace
}  // namespace wendle
