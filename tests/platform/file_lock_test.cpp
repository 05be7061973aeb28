// The advisory lock of a file: held against other threads and processes,
// given up when its holder goes (also when killed), a bounded wait that fails
// with a reason, waiters served in the order they came, and one lock per file
// whatever replaced it or named it.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#else
#include <fcntl.h>
#include <unistd.h>

#include "child_process.h"
#endif

#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

// Long enough that a test never waits it out unless the lock is broken.
constexpr int kPatientMs = 20000;

// |count| times: under the lock of |path|, reads the number it holds and
// writes the next one. False when a step failed.
bool Increment(const std::string& path, int count) {
  for (int i = 0; i < count; ++i) {
    auto env = Env::NewPlatformEnv();
    auto lock = env->LockFile(path, kPatientMs);
    if (lock == nullptr) return false;
    std::string text;
    if (!env->ReadFile(path, &text)) return false;
    if (!env->ReplaceFile(path, std::to_string(std::stoi(text) + 1))) return false;
  }
  return true;
}

class FileLockTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
  std::string path_ = dir_.Sub("WendleCacheHead.ini");
};

TEST_F(FileLockTest, HeldLockMakesASecondWaitThenFailWithAReason) {
  auto held = env_->LockFile(path_, kPatientMs);
  ASSERT_NE(held, nullptr);
  // Not reentrant: a second lock of the same file waits for the first, even
  // on the same thread, and gives up after its wait.
  std::string error;
  EXPECT_EQ(env_->LockFile(path_, 30, &error), nullptr);
  EXPECT_NE(error.find("30 ms"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(env_->LockFile(path_, 0, &error), nullptr);
  EXPECT_FALSE(error.empty());
  held.reset();
  EXPECT_NE(env_->LockFile(path_, 0), nullptr);
}

TEST_F(FileLockTest, LockingCreatesNeitherTheFileNorItsFolder) {
  auto lock = env_->LockFile(path_, 0);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(test::FileExists(path_));
  // A folder that does not exist: nothing there to protect, nothing made.
  EXPECT_NE(env_->LockFile(dir_.Sub("missing/a.ini"), 0), nullptr);
  EXPECT_FALSE(test::FileExists(dir_.Sub("missing")));
}

TEST_F(FileLockTest, LockOutlastsTheReplacementOfItsFile) {
  WriteFile(path_, "[S]\nk=1\n");
  auto held = env_->LockFile(path_, kPatientMs);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(env_->ReplaceFile(path_, "[S]\nk=2\n"));
  ASSERT_TRUE(env_->WriteProfileString(path_, "S", "k", "3"));
  EXPECT_EQ(env_->LockFile(path_, 0), nullptr);
}

// Read, add one, write back: under the lock no increment is lost between
// threads of one process.
TEST_F(FileLockTest, CounterUnderTheLockLosesNoIncrementBetweenThreads) {
  constexpr int kThreads = 4;
  WriteFile(path_, "0");
  bool ok[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { ok[t] = Increment(path_, 40); });
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
  EXPECT_EQ(ReadFileOrEmpty(path_), std::to_string(kThreads * 40));
}

#if !defined(_WIN32)
using test::ChildProcess;
using test::Signal;

TEST_F(FileLockTest, AnotherProcessWaitsUntilTheHolderIsKilled) {
  Signal locked;
  ChildProcess holder([&] {
    auto lock = env_->LockFile(path_, kPatientMs);
    if (lock == nullptr) return 1;
    locked.Notify();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(holder.started());
  locked.CloseWriter();
  ASSERT_TRUE(locked.Await());
  std::string error;
  EXPECT_EQ(env_->LockFile(path_, 50, &error), nullptr);
  EXPECT_FALSE(error.empty());
  holder.Kill();
  holder.Wait();
  EXPECT_NE(env_->LockFile(path_, kPatientMs), nullptr);
}

#if defined(F_OFD_SETLK)
// The waiters that hold a place in the queue of |companion| (read locks of
// one byte each, file_lock.cpp).
int QueuedWaiters(const std::string& companion) {
  int fd = ::open(companion.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  int count = 0;
  for (off_t from = 0;;) {
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = from;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) break;
    ++count;
    from = probe.l_start + probe.l_len;
  }
  ::close(fd);
  return count;
}

// Bounded polls until |count| waiters hold a place; false when they never did.
bool AwaitQueued(const std::string& companion, int count) {
  for (int i = 0; i < 20000; ++i) {
    if (QueuedWaiters(companion) == count) return true;
    ::usleep(1000);
  }
  return false;
}

// A waiter that came later never passes one that came earlier: when the
// holder lets go, the earlier one has the lock first.
TEST_F(FileLockTest, WaitersAreServedInTheOrderTheyCame) {
  const std::string order = dir_.Sub("order");
  auto held = env_->LockFile(path_, kPatientMs);
  ASSERT_NE(held, nullptr);
  auto waiter = [&](char name) {
    return std::make_unique<ChildProcess>([&, name] {
      auto lock = Env::NewPlatformEnv()->LockFile(path_, kPatientMs);
      if (lock == nullptr) return 1;
      int fd = ::open(order.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
      return fd >= 0 && ::write(fd, &name, 1) == 1 ? 0 : 2;
    });
  };
  auto first = waiter('A');
  ASSERT_TRUE(AwaitQueued(path_ + ".lock", 1));
  auto second = waiter('B');
  ASSERT_TRUE(AwaitQueued(path_ + ".lock", 2));
  held.reset();
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_EQ(second->Wait(), 0);
  EXPECT_EQ(ReadFileOrEmpty(order), "AB");
}
#endif  // F_OFD_SETLK

TEST_F(FileLockTest, LinkAndTargetShareOneLock) {
  std::string target = dir_.Sub("real/quillane.ini");
  WriteFile(target, "[WLAN]\n");
  std::string link = dir_.Sub("quillane.ini");
  ASSERT_EQ(::symlink("real/quillane.ini", link.c_str()), 0);
  auto held = env_->LockFile(link, kPatientMs);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(env_->LockFile(target, 0), nullptr);
}

// The same between processes, each with two threads.
TEST_F(FileLockTest, CounterUnderTheLockLosesNoIncrementBetweenProcesses) {
  constexpr int kProcesses = 3;
  constexpr int kThreads = 2;
  constexpr int kIncrements = 40;
  WriteFile(path_, "0");
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>([&] {
      bool ok[kThreads] = {};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] { ok[t] = Increment(path_, kIncrements); });
      }
      for (auto& t : threads) t.join();
      for (bool b : ok) {
        if (!b) return 1;
      }
      return 0;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_), std::to_string(kProcesses * kThreads * kIncrements));
}
#endif  // !_WIN32

#if defined(_WIN32)
// The holder's side of the next test, run in a second process of this
// program: takes the lock the parent names, says so, and lets it go when
// told to.
TEST(FileLockHolderTest, HoldsTheLockTheParentNames) {
  const char* lock_path = std::getenv("WENDLE_TEST_LOCK_PATH");
  if (lock_path == nullptr) GTEST_SKIP() << "the other process of a lock test";
  const std::string path = lock_path;
  auto env = Env::NewPlatformEnv();
  auto lock = env->LockFile(path, kPatientMs);
  ASSERT_NE(lock, nullptr);
  WriteFile(path + ".held", "");
  for (int i = 0; i < 60000 && !test::FileExists(path + ".release"); i += 10) ::Sleep(10);
}

// Bounded polls for a file another process makes; false when it never came.
bool AwaitFile(const std::string& path) {
  for (int i = 0; i < 60000; i += 10) {
    if (test::FileExists(path)) return true;
    ::Sleep(10);
  }
  return false;
}

TEST_F(FileLockTest, AnotherProcessHoldsTheLockUntilItLetsGo) {
  char program[MAX_PATH] = {0};
  ASSERT_GT(::GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
  std::string command = std::string("\"") + program +
                        "\" --gtest_filter=FileLockHolderTest.HoldsTheLockTheParentNames";
  test::ScopedEnvVar named("WENDLE_TEST_LOCK_PATH", path_);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  ::CloseHandle(process.hThread);
  ASSERT_TRUE(AwaitFile(path_ + ".held"));
  std::string error;
  EXPECT_EQ(env_->LockFile(path_, 50, &error), nullptr);
  EXPECT_FALSE(error.empty());
  WriteFile(path_ + ".release", "");
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(env_->LockFile(path_, kPatientMs), nullptr);
}
#endif  // _WIN32

}  // namespace
}  // namespace wendle
