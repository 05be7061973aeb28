// Replacing a file on Windows: the new text replaces the old whole and no
// temporary stays; a temporary that no writer holds (its writer is gone) goes
// with the next replacement of its file, one a live writer holds stays, and
// a file named otherwise stays however old it is; two spellings of one
// file's path share one lock.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::FileNames;
using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

// A handle on |path| as a live writer holds its temporary: writing and
// deleting are its own, others may only read.
HANDLE HoldAsAWriter(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void MakeOld(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER then;
  then.LowPart = now.dwLowDateTime;
  then.HighPart = now.dwHighDateTime;
  then.QuadPart -= 2ULL * 3600ULL * 10000000ULL;  // two hours ago
  FILETIME old{then.LowPart, then.HighPart};
  EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &old));
  ::CloseHandle(file);
}

class Win32ReplacementTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
  std::string path_ = dir_.path() + "\\WendleCacheData.xml";
};

TEST_F(Win32ReplacementTest, NewTextReplacesTheOldAndNoTemporaryStays) {
  ASSERT_TRUE(env_->ReplaceFile(path_, "<res>first</res>\n"));
  ASSERT_TRUE(env_->ReplaceFile(path_, "<res/>\n"));
  EXPECT_EQ(ReadFileOrEmpty(path_), "<res/>\n");
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"WendleCacheData.xml"});
}

TEST_F(Win32ReplacementTest, DeadWritersTemporariesGoLiveWritersStay) {
  WriteFile(path_, "old");
  const std::string prefix = "WendleCacheData.xml.tmp.";
  const std::string dead = prefix + "4242.0badf00d";
  const std::string live = prefix + std::to_string(::GetCurrentProcessId()) + ".12345678";
  // Not of this file, or not names a writer makes: they stay, however old
  // (a temporary name of the system's own among them).
  const std::vector<std::string> others = {"Other.xml.tmp.4242.0badf00d", prefix + "abc",
                                           "wdl1A2B.tmp", "wdl12345.tmp"};
  for (const std::string& name : {dead, live}) WriteFile(dir_.path() + "\\" + name, "part");
  for (const std::string& name : others) {
    WriteFile(dir_.path() + "\\" + name, "part");
    MakeOld(dir_.path() + "\\" + name);
  }
  HANDLE live_writer = HoldAsAWriter(dir_.path() + "\\" + live);
  ASSERT_NE(live_writer, INVALID_HANDLE_VALUE);

  ASSERT_TRUE(env_->ReplaceFile(path_, "new"));
  ::CloseHandle(live_writer);
  std::vector<std::string> expected = {"WendleCacheData.xml", live};
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir_.path()), expected);
  EXPECT_EQ(ReadFileOrEmpty(path_), "new");
}

// The lock is named for the folder's identity and the file's name in
// capitals: other spellings of the same path wait for the same lock.
TEST_F(Win32ReplacementTest, SpellingsOfOnePathShareOneLock) {
  WriteFile(path_, "<res/>\n");
  auto held = env_->LockFile(path_, 1000);
  ASSERT_NE(held, nullptr);
  std::string upper = dir_.path() + "\\.\\WENDLECACHEDATA.XML";
  std::string slashes = dir_.path() + "/WendleCacheData.xml";
  for (const std::string& spelling : {upper, slashes}) {
    std::string error;
    std::thread other([&] { EXPECT_EQ(env_->LockFile(spelling, 20, &error), nullptr) << spelling; });
    other.join();
  }
  held.reset();
  EXPECT_NE(env_->LockFile(upper, 1000), nullptr);
}

}  // namespace
}  // namespace wendle
