// Replacing a file keeps what the file is: a link stays a link, the owner,
// group and mode stay, other hard links see the new text, a folder that may
// not be written still lets a writable file be rewritten; a failed
// replacement leaves the old bytes and no temporary; a dead writer's
// temporary goes with the next replacement, a live writer's stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/env.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::ChildProcess;
using test::ReadFileOrEmpty;
using test::Signal;
using test::TempDir;
using test::WriteFile;

// Users the tests switch to when they run as root (who may write any folder).
constexpr uid_t kOtherUser = 4242;
constexpr uid_t kThirdUser = 4343;

struct stat StatOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// As root: gives |path| and everything in it to |user| (so that a test run
// as that user may enter and write it); otherwise nothing to do.
void GiveTo(const std::string& path, uid_t user) {
  if (::geteuid() != 0) return;
  EXPECT_EQ(::lchown(path.c_str(), user, user), 0);
  if (!std::filesystem::is_directory(path)) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path)) {
    EXPECT_EQ(::lchown(e.path().c_str(), user, user), 0);
  }
}

// Runs |body| in a child process without root's rights over files (root
// may write any folder): as root the child becomes |user|, otherwise it
// keeps the caller's user. The child's exit status.
int RunUnprivileged(const std::function<int()>& body, uid_t user = kOtherUser) {
  ChildProcess child([&] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
      return 100;
    }
    return body();
  });
  return child.Wait();
}

class FileReplacementTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
  std::string path_ = dir_.Sub("quillane.ini");
};

TEST_F(FileReplacementTest, LinkStaysALinkAndItsTargetChanges) {
  std::string target = dir_.Sub("install/quillane.ini");
  WriteFile(target, "[WLAN]\nAdapterServerCert=old\n");
  ASSERT_EQ(::symlink("install/quillane.ini", path_.c_str()), 0);
  // A link to a link: both are followed.
  std::string outer = dir_.Sub("outer.ini");
  ASSERT_EQ(::symlink(path_.c_str(), outer.c_str()), 0);
  ASSERT_TRUE(env_->WriteProfileString(outer, "WLAN", "AdapterServerCert", "new"));
  EXPECT_TRUE(S_ISLNK(StatOf(path_).st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(outer).st_mode));
  EXPECT_EQ(ReadFileOrEmpty(target), "[WLAN]\nAdapterServerCert=new\n");
  EXPECT_EQ(Names(dir_.Sub("install")), std::vector<std::string>{"quillane.ini"});
}

TEST_F(FileReplacementTest, LinkToAMissingFileCreatesItsTarget) {
  ASSERT_EQ(::symlink("target.xml", path_.c_str()), 0);
  ASSERT_TRUE(env_->ReplaceFile(path_, "<res />\n"));
  EXPECT_TRUE(S_ISLNK(StatOf(path_).st_mode));
  EXPECT_EQ(ReadFileOrEmpty(dir_.Sub("target.xml")), "<res />\n");
}

TEST_F(FileReplacementTest, HardLinksAllSeeTheNewText) {
  WriteFile(path_, "[WLAN]\nAdapterServerCert=old\n");
  std::string other = dir_.Sub("data/quillane.ini");
  std::filesystem::create_directories(dir_.Sub("data"));
  ASSERT_EQ(::link(path_.c_str(), other.c_str()), 0);
  const ino_t inode = StatOf(path_).st_ino;
  ASSERT_TRUE(env_->WriteProfileString(path_, "WLAN", "AdapterServerCert", "new"));
  EXPECT_EQ(ReadFileOrEmpty(other), "[WLAN]\nAdapterServerCert=new\n");
  EXPECT_EQ(StatOf(path_).st_ino, inode);
  EXPECT_EQ(StatOf(path_).st_nlink, 2u);
  // Shorter text: nothing of the old one is left at the end.
  ASSERT_TRUE(env_->ReplaceFile(other, "x"));
  EXPECT_EQ(ReadFileOrEmpty(path_), "x");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"data", "quillane.ini"}));
}

class ModeKeptTest : public FileReplacementTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(ModeKeptTest, ModeOfTheReplacedFileStays) {
  WriteFile(path_, "[WLAN]\n");
  ASSERT_EQ(::chmod(path_.c_str(), GetParam()), 0);
  ASSERT_TRUE(env_->WriteProfileString(path_, "WLAN", "AdapterAdress", "http://a/"));
  EXPECT_EQ(StatOf(path_).st_mode & 07777, GetParam());
  EXPECT_EQ(ReadFileOrEmpty(path_), "[WLAN]\nAdapterAdress=http://a/\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeKeptTest, ::testing::Values(0644, 0640, 0600, 0604));

TEST_F(FileReplacementTest, NewFileIsPrivateToItsUser) {
  ASSERT_TRUE(env_->WriteProfileString(path_, "S", "k", "v"));
  EXPECT_EQ(StatOf(path_).st_mode & 07777, 0600u);
}

TEST_F(FileReplacementTest, OwnerAndGroupStayWhenRootReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteFile(path_, "[WLAN]\n");
  ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kThirdUser), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(env_->WriteProfileString(path_, "WLAN", "AdapterServerCert", "new"));
  struct stat st = StatOf(path_);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kThirdUser);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileOrEmpty(path_), "[WLAN]\nAdapterServerCert=new\n");
}

// A file of another user that the writer may write, in a folder it may
// write: a new file could not take that owner, so the file is rewritten.
TEST_F(FileReplacementTest, FileOfAnotherUserIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of two users need root";
  std::string folder = dir_.Sub("shared");
  std::string path = folder + "/quillane.ini";
  WriteFile(path, "[WLAN]\nAdapterServerCert=old\n");
  ASSERT_EQ(::chown(path.c_str(), kThirdUser, kThirdUser), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const ino_t inode = StatOf(path).st_ino;
  EXPECT_EQ(RunUnprivileged([&] {
              return env_->WriteProfileString(path, "WLAN", "AdapterServerCert", "new") ? 0 : 1;
            }),
            0);
  struct stat st = StatOf(path);
  EXPECT_EQ(st.st_uid, kThirdUser);
  EXPECT_EQ(st.st_gid, kThirdUser);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(ReadFileOrEmpty(path), "[WLAN]\nAdapterServerCert=new\n");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"quillane.ini"});
}

TEST_F(FileReplacementTest, WritableFileInAFolderThatMayNotBeWritten) {
  std::string folder = dir_.Sub("install");
  std::string path = folder + "/quillane.ini";
  WriteFile(path, "[WLAN]\nAdapterAdress=http://a/\nAdapterServerCert=old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::string error_file = dir_.Sub("error.txt");
  GiveTo(dir_.path(), kOtherUser);
  int status = RunUnprivileged([&] {
    ::chmod(folder.c_str(), 0555);
    bool written = env_->WriteProfileString(path, "WLAN", "AdapterServerCert", "new");
    // A new file cannot be made there, and says why.
    std::string error;
    bool created = env_->WriteProfileString(folder + "/other.ini", "S", "k", "v", &error);
    WriteFile(error_file, error);
    ::chmod(folder.c_str(), 0755);
    return written && !created ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileOrEmpty(path), "[WLAN]\nAdapterAdress=http://a/\nAdapterServerCert=new\n");
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFileOrEmpty(error_file), "Permission denied");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"quillane.ini"});
}

// The lock of a file in a folder that may not be written is taken on the
// file itself, and still keeps a second holder out.
TEST_F(FileReplacementTest, LockInAFolderThatMayNotBeWritten) {
  std::string folder = dir_.Sub("install");
  std::string path = folder + "/quillane.ini";
  WriteFile(path, "[WLAN]\n");
  GiveTo(dir_.path(), kOtherUser);
  int status = RunUnprivileged([&] {
    ::chmod(folder.c_str(), 0555);
    auto first = env_->LockFile(path, 1000);
    std::string error;
    auto second = env_->LockFile(path, 20, &error);
    // A missing file there cannot be created by this writer: nothing to hold.
    auto missing = env_->LockFile(folder + "/missing.ini", 0);
    bool rewritten = env_->WriteProfileString(path, "WLAN", "k", "v");
    ::chmod(folder.c_str(), 0755);
    if (first == nullptr) return 1;
    if (second != nullptr || error.empty()) return 2;
    if (missing == nullptr) return 3;
    return rewritten ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"quillane.ini"});
  EXPECT_EQ(ReadFileOrEmpty(path), "[WLAN]\nk=v\n");
}

// The bytes a file may hold are limited in a child process, so writing the
// new text fails part-way as on a full disk.
int ReplaceWithFileSizeLimit(Env* env, const std::string& path, const std::string& text,
                             rlim_t limit) {
  ChildProcess child([&] {
    std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
    rlimit size_limit{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size_limit);
    std::string error;
    bool replaced = env->ReplaceFile(path, text, &error);
    return replaced ? 0 : error.empty() ? 2 : 1;
  });
  return child.Wait();
}

TEST_F(FileReplacementTest, FailedWriteLeavesTheOldBytesAndNoTemporary) {
  const std::string old_text = "[WLAN]\n" + std::string(3000, 'o') + "\n";
  const std::string new_text = "[WLAN]\n" + std::string(9000, 'n') + "\n";
  WriteFile(path_, old_text);
  EXPECT_EQ(ReplaceWithFileSizeLimit(env_.get(), path_, new_text, 5000), 1);
  EXPECT_EQ(ReadFileOrEmpty(path_), old_text);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"quillane.ini"});
  // In place (a second link) the same.
  ASSERT_EQ(::link(path_.c_str(), dir_.Sub("second").c_str()), 0);
  EXPECT_EQ(ReplaceWithFileSizeLimit(env_.get(), path_, new_text, 5000), 1);
  EXPECT_EQ(ReadFileOrEmpty(path_), old_text);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"quillane.ini", "second"}));
}

TEST_F(FileReplacementTest, DirectoryInTheWayFailsWithTheReason) {
  std::string blocked = dir_.Sub("blocked");
  WriteFile(blocked + "/inside", "x");
  std::string error;
  EXPECT_FALSE(env_->ReplaceFile(blocked, "data", &error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(ReadFileOrEmpty(blocked + "/inside"), "x");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"blocked"});
}

// A pid that ran and is gone.
pid_t DeadPid() {
  ChildProcess child([] { return 0; });
  child.Wait();
  return child.pid();
}

TEST_F(FileReplacementTest, DeadWritersTemporariesGoLiveWritersStay) {
  WriteFile(path_, "old");
  Signal started;
  ChildProcess live([&] {
    started.Notify();
    ::pause();
    return 0;
  });
  started.CloseWriter();
  ASSERT_TRUE(started.Await());
  const std::string prefix = "quillane.ini.tmp.";
  const std::string dead1 = prefix + std::to_string(DeadPid()) + ".aB3dE5";
  const std::string dead2 = prefix + std::to_string(DeadPid()) + ".Zz9yY8";
  const std::string of_live = prefix + std::to_string(live.pid()) + ".q1w2e3";
  const std::string of_self = prefix + std::to_string(::getpid()) + ".r4t5y6";
  // Gone by its number, but its lock is held: a writer elsewhere.
  const std::string locked = prefix + std::to_string(DeadPid()) + ".u7i8o9";
  // Not of this file, or not a name this writer makes.
  // An earlier version's name without a pid: taken only when old enough
  // that no replacement can still be writing it.
  const std::string unnamed_old = prefix + "Ab12Cd";
  const std::string unnamed_new = prefix + "XyZ123";
  const std::vector<std::string> others = {"other.ini.tmp." + std::to_string(DeadPid()) + ".a1b2c3",
                                           unnamed_new, prefix + "12ab.c", prefix + "Ab12Cde"};
  for (const auto& name : {dead1, dead2, of_live, of_self, locked, unnamed_old}) {
    WriteFile(dir_.Sub(name), "part");
  }
  for (const auto& name : others) WriteFile(dir_.Sub(name), "part");
  for (const auto& name : {unnamed_old, prefix + "Ab12Cde"}) {
    struct timespec two_hours_ago[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.Sub(name).c_str(), two_hours_ago, 0), 0);
  }
  int lock_fd = ::open(dir_.Sub(locked).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);

  ASSERT_TRUE(env_->ReplaceFile(path_, "new"));
  std::vector<std::string> expected = {"quillane.ini", of_live, of_self, locked};
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir_.path()), expected);
  EXPECT_EQ(ReadFileOrEmpty(path_), "new");
  ::close(lock_fd);
}

}  // namespace
}  // namespace wendle
