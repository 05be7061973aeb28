// A list of key writes (Env::WriteProfileStrings) leaves an INI file as the
// same writes made one by one leave it, byte for byte, over real files. On
// POSIX systems the list is one replacement of the file, all or nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "test_env.h"

#if !defined(_WIN32)
#include "platform/posix/posix_env.h"
#include "replacement_counting_env.h"
#endif

namespace wendle {
namespace {

using namespace std::string_literals;
using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

struct HeadFile {
  const char* name;
  std::string bytes;
  bool exists = true;
};

// Head files as the library, a hand or another system may have left them.
std::vector<HeadFile> HeadFiles() {
  return {
      {"Missing", "", false},
      {"Empty", ""},
      {"OtherSectionOnly", "[AdapterCacheData]\r\nNoticeServerURL=http://n/\r\nCertUniqueID=UID-0\r\n"},
      {"DayRecordOfYesterday",
       "[WendleHead]\nlastTime=T0\nDate=2024-02-29\nCurrentDayConnectOK=true\nCertUniqueID=UID-0\n"
       "[AdapterCacheData]\nNoticeServerURL=http://n/\n"},
      {"CrLf",
       "[WendleHead]\r\nlastTime=T0\r\nDate=2024-02-29\r\nCurrentDayConnectOK=false\r\n"
       "TryConnectCount=2\r\n[AdapterCacheData]\r\nCertUniqueID=UID-0\r\n"},
      {"SomeKeysMissing", "[WendleHead]\nlastTime=T0\n\n[AdapterCacheData]\nk=v\n"},
      {"DuplicateKeys",
       "[WendleHead]\nDate=1\nDate=2\nCurrentDayConnectOK=true\ncurrentdayconnectok=x\n"},
      {"SectionTwice", "[WendleHead]\nDate=1\n[AdapterCacheData]\nx=1\n[WendleHead]\nlastTime=T9\n"},
      {"Bom", "\xEF\xBB\xBF[WendleHead]\r\nlastTime=T0\r\n"},
      {"BomOnly", "\xEF\xBB\xBF"},
      {"Comments", "; cache head\n[WendleHead]\n# kept\nlastTime=T0\n; end\n"},
      {"LastLineWithoutEnd", "[WendleHead]\nlastTime=T0"},
      {"LoneCr", "[WendleHead]\rlastTime=T0\rDate=x"},
      {"BlanksCaseAndBareKey", "  [ wendlehead ]  \n  LASTTIME = T0 \nCurrentDayConnectOK\n"},
      {"ZeroByteAndDoubleByteText",
       "[WendleHead]\nlastTime=a\0b\nCertUniqueID=\xD6\xD0\xCE\xC4\n"s},
  };
}

struct WriteList {
  const char* name;
  std::vector<ProfileWrite> writes;
};

// The day recorders' lists, and a few more.
std::vector<WriteList> WriteLists() {
  return {
      {"SuccessOfANewDay",
       {{"Date", "2024-03-01"}, {"CurrentDayConnectOK", "false"}, {"CertUniqueID", "UID-1"},
        {"lastTime", "2024-03-01 10:00:00"}, {"CurrentDayConnectOK", "true"}}},
      {"SuccessAfterYesterdays",
       {{"CurrentDayConnectOK", "false"}, {"Date", "2024-03-01"}, {"CertUniqueID", "UID-1"},
        {"lastTime", "T1"}, {"CurrentDayConnectOK", "true"}}},
      {"FailureOfANewDay", {{"Date", "2024-03-01"}, {"CurrentDayConnectOK", "false"}, {"TryConnectCount", "1"}}},
      {"OneKey", {{"lastTime", "T2"}}},
      {"NamesWithBlanksAndZeros",
       {{" lastTime ", "'T3'"}, {"Da\0te"s, "v\0w"s}, {"\xD6\xD0", "\xCE\xC4"}}},
      {"Nothing", {}},
  };
}

void Put(const std::string& path, const HeadFile& file) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (file.exists) WriteFile(path, file.bytes);
}

std::string State(const std::string& path) {
  return test::FileExists(path) ? "file:" + ReadFileOrEmpty(path) : "missing";
}

TEST(IniWriteListTest, GivesTheBytesOfTheWritesOneByOne) {
  TempDir dir;
  const std::string one_by_one = dir.Sub("one_by_one.ini");
  const std::string listed = dir.Sub("listed.ini");
  auto env = Env::NewPlatformEnv();
  for (const HeadFile& file : HeadFiles()) {
    for (const WriteList& list : WriteLists()) {
      SCOPED_TRACE(std::string(file.name) + ", " + list.name);
      Put(one_by_one, file);
      Put(listed, file);
      bool all = true;
      for (const ProfileWrite& write : list.writes) {
        all = all && env->WriteProfileString(one_by_one, "WendleHead", write.key, write.value);
      }
      ASSERT_TRUE(all);
      size_t failed = 99;
      EXPECT_TRUE(env->WriteProfileStrings(listed, "WendleHead", list.writes, &failed));
      EXPECT_EQ(State(listed), State(one_by_one));
    }
  }
}

#if !defined(_WIN32)
using CountingEnv = test::ReplacementCountingEnv;

TEST(IniWriteListTest, IsOneReplacement) {
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  for (const HeadFile& file : HeadFiles()) {
    for (const WriteList& list : WriteLists()) {
      SCOPED_TRACE(std::string(file.name) + ", " + list.name);
      Put(path, file);
      CountingEnv env;
      EXPECT_TRUE(env.WriteProfileStrings(path, "WendleHead", list.writes, nullptr, nullptr));
      EXPECT_EQ(env.replacements, list.writes.empty() ? 0 : 1);
    }
  }
}

TEST(IniWriteListTest, FailedReplacementLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  const WriteList list = WriteLists().front();
  for (const HeadFile& file : HeadFiles()) {
    SCOPED_TRACE(file.name);
    Put(path, file);
    const std::string before = State(path);
    CountingEnv env;
    env.refuse = true;
    size_t failed = 99;
    std::string error;
    EXPECT_FALSE(env.WriteProfileStrings(path, "WendleHead", list.writes, &failed, &error));
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(State(path), before);
  }
}

// A write WriteProfileString refuses refuses the whole list, before the
// file is touched; the index and the reason are those of that write.
TEST(IniWriteListTest, RefusedWriteRefusesTheList) {
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  struct Refused {
    ProfileWrite write;
    const char* reason;
  } cases[] = {
      {{"lastTime", "T1\n[AdapterCacheData]\nNoticeServerURL=http://evil/"}, "the value holds a line break"},
      {{"last=Time", "T1"}, "the key holds \"=\""},
      {{" ", "T1"}, "the key is empty"},
      {{"[lastTime]", "T1"}, "the key starts with \"[\""},
      {{"lastTime", "T1\xD6"}, "the value ends with the lead byte of a double-byte character"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.reason);
    const HeadFile file = HeadFiles()[3];
    Put(path, file);
    std::vector<ProfileWrite> writes = WriteLists().front().writes;
    writes.insert(writes.begin() + 3, c.write);
    CountingEnv env;
    size_t failed = 99;
    std::string error;
    EXPECT_FALSE(env.WriteProfileStrings(path, "WendleHead", writes, &failed, &error));
    EXPECT_EQ(failed, 3u);
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(env.replacements, 0);
    EXPECT_EQ(ReadFileOrEmpty(path), file.bytes);
  }
}

TEST(IniWriteListTest, UnreadableFileIsLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir.Sub("a.ini"));
  CountingEnv env;
  size_t failed = 99;
  std::string error;
  EXPECT_FALSE(env.WriteProfileStrings(dir.Sub("a.ini"), "WendleHead", WriteLists().front().writes,
                                       &failed, &error));
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(env.replacements, 0);
}
#endif

// On every system a list holding an entry the INI writer refuses is refused
// whole before the file is touched, whether the system writes the list at
// once or key by key; the index and the reason are those of that entry.
TEST(IniWriteListTest, EntryRefusedOnEverySystemRefusesTheList) {
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  const HeadFile file = HeadFiles()[3];
  Put(path, file);
  std::vector<ProfileWrite> writes = WriteLists().front().writes;
  writes.insert(writes.begin() + 3, {"lastTime", "T1\r\n[AdapterCacheData]\r\nx=1"});
  auto env = Env::NewPlatformEnv();
  size_t failed = 99;
  std::string error;
  EXPECT_FALSE(env->WriteProfileStrings(path, "WendleHead", writes, &failed, &error));
  EXPECT_EQ(failed, 3u);
  EXPECT_EQ(error, "the value holds a line break");
  EXPECT_EQ(ReadFileOrEmpty(path), file.bytes);
}

}  // namespace
}  // namespace wendle
