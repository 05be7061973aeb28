// The in-memory Env of the fuzz targets against the platform's own: the same
// INI writes and reads over the same texts give the same files and values,
// and the file facilities fail where the platform's fail.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "memory_env.h"
#include "platform/env.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::MemoryEnv;
using test::TempDir;

struct IniCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
};
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class MemoryEnvIniTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(MemoryEnvIniTest, WritesAndReadsAsThePlatform) {
  const IniCase& c = GetParam();
  TempDir dir;
  const std::string disk_path = dir.Sub("a.ini");
  const std::string memory_path = "/mem/ini/a.ini";
  auto platform = Env::NewPlatformEnv();
  MemoryEnv memory;
  memory.MakeSureDirectoryPathExists(memory_path);
  if (c.before != nullptr) {
    test::WriteFile(disk_path, c.before);
    memory.SetFile(memory_path, c.before);
  }
  std::string disk_error;
  std::string memory_error;
  const bool disk_written =
      platform->WriteProfileString(disk_path, c.section, c.key, c.value, &disk_error);
  EXPECT_EQ(memory.WriteProfileString(memory_path, c.section, c.key, c.value, &memory_error),
            disk_written);
  EXPECT_EQ(memory_error, disk_error);
  EXPECT_EQ(memory.File(memory_path).value_or(""), test::ReadFileOrEmpty(disk_path));
  for (size_t buffer : {size_t{0}, size_t{3}, size_t{260}}) {
    EXPECT_EQ(memory.ReadProfileString(memory_path, c.section, c.key, buffer),
              platform->ReadProfileString(disk_path, c.section, c.key, buffer))
        << "buffer " << buffer;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryEnvIniTest,
    ::testing::Values(IniCase{"NewFile", nullptr, "S", "k", "value"},
                      IniCase{"Replace", "[S]\r\nK = old\r\nj=1\r\n", "s", "k", "'quoted'"},
                      IniCase{"AddSection", "[T]\nb=2", "S", "k", " v "},
                      IniCase{"Refused", "[S]\nk=1\n", "S", "k", "a\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// A list of writes: one replacement, or none when a write is refused, as on
// the platform.
TEST(MemoryEnvTest, WritesAListAsThePlatform) {
  const std::vector<ProfileWrite> lists[] = {
      {{"Date", "2024-03-01"}, {"CurrentDayConnectOK", "false"}, {"TryConnectCount", "1"}},
      {{"CurrentDayConnectOK", "false"}, {"lastTime", "T1"}, {"CurrentDayConnectOK", "true"}},
      {{"CurrentDayConnectOK", "false"}, {"lastTime", "T1\nx"}, {"CurrentDayConnectOK", "true"}},
  };
  for (const char* before : {static_cast<const char*>(nullptr), "[S]\r\nlastTime=T0\r\n",
                             "[T]\nb=2\n[S]\nCurrentDayConnectOK=true"}) {
    for (const std::vector<ProfileWrite>& writes : lists) {
      TempDir dir;
      const std::string disk_path = dir.Sub("a.ini");
      const std::string memory_path = "/mem/ini/a.ini";
      auto platform = Env::NewPlatformEnv();
      MemoryEnv memory;
      memory.MakeSureDirectoryPathExists(memory_path);
      if (before != nullptr) {
        test::WriteFile(disk_path, before);
        memory.SetFile(memory_path, before);
      }
      size_t disk_failed = 99;
      size_t memory_failed = 99;
      std::string disk_error;
      std::string memory_error;
      const bool disk_written =
          platform->WriteProfileStrings(disk_path, "S", writes, &disk_failed, &disk_error);
      EXPECT_EQ(memory.WriteProfileStrings(memory_path, "S", writes, &memory_failed, &memory_error),
                disk_written);
      EXPECT_EQ(memory_failed, disk_failed);
      EXPECT_EQ(memory_error, disk_error);
      EXPECT_EQ(memory.File(memory_path).value_or(""), test::ReadFileOrEmpty(disk_path));
      EXPECT_EQ(memory.Replacements(memory_path), disk_written ? 1 : 0);
    }
  }
}
#endif

TEST(MemoryEnvTest, FilesNeedTheirFolder) {
  MemoryEnv env;
  std::string error;
  EXPECT_FALSE(env.ReplaceFile("/mem/missing/a", "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(env.FileExists("/mem/missing"));
  ASSERT_TRUE(env.MakeSureDirectoryPathExists("/mem/missing/a"));
  EXPECT_TRUE(env.FileExists("/mem/missing"));
  EXPECT_TRUE(env.ReplaceFile("/mem/missing/a", "x", &error));
  EXPECT_EQ(env.File("/mem/missing/a"), "x");
  EXPECT_EQ(env.Replacements("/mem/missing/a"), 1);
  std::string contents;
  EXPECT_FALSE(env.ReadFile("/mem/missing", &contents));  // a folder
  EXPECT_FALSE(env.ReplaceFile("/mem/missing", "x"));
}

TEST(MemoryEnvTest, CacheDirectoryIsThePlatformsLayoutUnderItsFolder) {
  MemoryEnv env("/mem/user");
  EXPECT_EQ(env.CacheDir(), "/mem/user/Tarvel/Wendle/");
  EXPECT_TRUE(env.FileExists("/mem/user/Tarvel/Wendle"));
}

TEST(MemoryEnvTest, LockIsHeldUntilReleasedAndWaitedFor) {
  MemoryEnv env;
  std::unique_ptr<FileLock> held = env.LockFile("/mem/a", 0);
  ASSERT_NE(held, nullptr);
  std::string error;
  EXPECT_EQ(env.LockFile("/mem/a", 0, &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(env.LockFile("/mem/b", 0), nullptr);  // another file's lock

  // A waiter gets the lock once the holder lets it go.
  std::thread release([&] { held.reset(); });
  std::unique_ptr<FileLock> next = env.LockFile("/mem/a", 60000);
  release.join();
  EXPECT_NE(next, nullptr);
}

}  // namespace
}  // namespace wendle
