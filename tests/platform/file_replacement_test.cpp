// Replacing a file keeps what the file is: a link stays a link, the owner,
// group and mode stay, other hard links see the new text, a folder that may
// not be written still lets a writable file be rewritten; a failed
// replacement leaves the old bytes and no temporary; a writer killed
// between any two of its calls, or a call failing once, leaves the old text
// or the new one; a failed sync of the folder after the rename fails the
// replacement; a dead writer's temporary goes with the next replacement, a
// live writer's stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "other_user.h"
#include "platform/env.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/file_replacement.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::ChildProcess;
using test::kOtherUser;
using test::kThirdUser;
using test::FileNames;
using test::ReadFileOrEmpty;
using test::RunUnprivileged;
using test::Signal;
using test::TempDir;
using test::WriteFile;

struct stat StatOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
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

// The tests' folder lies where the user they switch to may reach it.
class FileReplacementTest : public ::testing::Test {
 protected:
  // Whether the user the tests switch to may reach the tests' folder (so
  // that one given to it, or opened to all, lets it in).
  static bool OtherUserMayReach(const TempDir& dir) {
    return test::UserMayReach(kOtherUser, std::filesystem::path(dir.path()).parent_path());
  }

  TempDir dir_{test::FolderReachableBy(kOtherUser)};
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
  std::string path_ = dir_.Sub("quillane.ini");
};

// Why a test that acts as another user cannot run in |dir|.
std::string NoReachableFolder(const TempDir& dir) {
  return "user " + std::to_string(kOtherUser) + " may reach no temporary folder: " + dir.path() +
         " lies in a folder it may not enter, and so do /tmp, /var/tmp and /dev/shm";
}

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
  EXPECT_EQ(FileNames(dir_.Sub("install")), std::vector<std::string>{"quillane.ini"});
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
  EXPECT_EQ(FileNames(dir_.path()), (std::vector<std::string>{"data", "quillane.ini"}));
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
  if (!OtherUserMayReach(dir_)) GTEST_SKIP() << NoReachableFolder(dir_);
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
  EXPECT_EQ(FileNames(folder), std::vector<std::string>{"quillane.ini"});
}

TEST_F(FileReplacementTest, WritableFileInAFolderThatMayNotBeWritten) {
  if (!OtherUserMayReach(dir_)) GTEST_SKIP() << NoReachableFolder(dir_);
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
  EXPECT_EQ(FileNames(folder), std::vector<std::string>{"quillane.ini"});
}

// The lock of a file in a folder that may not be written is taken on the
// file itself, and still keeps a second holder out.
TEST_F(FileReplacementTest, LockInAFolderThatMayNotBeWritten) {
  if (!OtherUserMayReach(dir_)) GTEST_SKIP() << NoReachableFolder(dir_);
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
  EXPECT_EQ(FileNames(folder), std::vector<std::string>{"quillane.ini"});
  EXPECT_EQ(ReadFileOrEmpty(path), "[WLAN]\nk=v\n");
}

// Root (who may write the folder, so takes the companion) and a caller who
// may not (who locks the file itself) share a folder that may not be
// written: whoever holds the lock first keeps the other out, whether or not
// the companion existed, also after the holder has replaced the file.
struct SharedLockCase {
  const char* name;
  bool unprivileged_first;
  bool companion_before;
  bool holder_replaces;  // the holder renames a new file over the one locked
};

void PrintTo(const SharedLockCase& c, std::ostream* os) { *os << c.name; }

class SharedLockTest : public FileReplacementTest,
                       public ::testing::WithParamInterface<SharedLockCase> {};

TEST_P(SharedLockTest, RootAndAnUnprivilegedCallerKeepEachOtherOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  if (!OtherUserMayReach(dir_)) GTEST_SKIP() << NoReachableFolder(dir_);
  const SharedLockCase& c = GetParam();
  const std::string folder = dir_.Sub("shared");
  const std::string path = folder + "/WendleCacheData.xml";
  WriteFile(path, "<res />\n");
  if (c.companion_before) WriteFile(path + ".lock", "");
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  constexpr int kKeptOutMs = 50;
  Signal held;
  Signal release;
  if (c.unprivileged_first) {
    ChildProcess holder([&] {
      if (!test::BecomeUser(kOtherUser)) return 100;
      auto lock = env_->LockFile(path, 1000);
      if (lock == nullptr) return 1;
      if (c.holder_replaces && !env_->ReplaceFile(path, "<res></res>\n")) return 2;
      held.Notify();
      release.Await();
      return 0;
    });
    held.CloseWriter();
    ASSERT_TRUE(held.Await());
    std::string error;
    EXPECT_EQ(env_->LockFile(path, kKeptOutMs, &error), nullptr) << "root was not kept out";
    release.Notify();
    EXPECT_EQ(holder.Wait(), 0);
  } else {
    auto lock = env_->LockFile(path, 1000);
    ASSERT_NE(lock, nullptr);
    if (c.holder_replaces) {
      ASSERT_TRUE(env_->ReplaceFile(path, "<res></res>\n"));
    }
    EXPECT_EQ(RunUnprivileged([&] { return env_->LockFile(path, kKeptOutMs) == nullptr ? 0 : 1; }),
              0)
        << "the unprivileged caller was not kept out";
  }
  EXPECT_NE(env_->LockFile(path, 1000), nullptr);
  ::chmod(folder.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SharedLockTest,
    ::testing::Values(SharedLockCase{"UnprivilegedFirst", true, false, false},
                      SharedLockCase{"UnprivilegedFirstWithCompanion", true, true, false},
                      SharedLockCase{"UnprivilegedFirstReplacing", true, true, true},
                      SharedLockCase{"RootFirst", false, false, false},
                      SharedLockCase{"RootFirstWithCompanion", false, true, false},
                      SharedLockCase{"RootFirstReplacing", false, false, true}),
    [](const ::testing::TestParamInfo<SharedLockCase>& info) { return info.param.name; });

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
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"quillane.ini"});
  // In place (a second link) the same.
  ASSERT_EQ(::link(path_.c_str(), dir_.Sub("second").c_str()), 0);
  EXPECT_EQ(ReplaceWithFileSizeLimit(env_.get(), path_, new_text, 5000), 1);
  EXPECT_EQ(ReadFileOrEmpty(path_), old_text);
  EXPECT_EQ(FileNames(dir_.path()), (std::vector<std::string>{"quillane.ini", "second"}));
}

TEST_F(FileReplacementTest, DirectoryInTheWayFailsWithTheReason) {
  std::string blocked = dir_.Sub("blocked");
  WriteFile(blocked + "/inside", "x");
  std::string error;
  EXPECT_FALSE(env_->ReplaceFile(blocked, "data", &error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(ReadFileOrEmpty(blocked + "/inside"), "x");
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"blocked"});
}

// Every call a replacement makes, counted; the one numbered |at| fails as
// the system would fail it (-1 with EIO), or, for a write, writes only half
// its bytes, or the process ends (SIGKILL) before the call is made. And
// after the rename of a temporary over the file, each call named in
// |after_rename| fails with the errno given for it.
class StepCalls : public FileCalls {
 public:
  enum class Fault { kFail, kShortWrite, kKill };
  StepCalls(int at, Fault fault, std::map<std::string, int> after_rename = {})
      : at_(at), fault_(fault), after_rename_(std::move(after_rename)) {}

  // The call that the fault hit ("" when none), and whether it came after
  // the rename of a temporary over the file.
  const std::string& hit() const { return hit_; }
  bool hit_after_rename() const { return hit_after_rename_; }

  int Open(const char* path, int flags, mode_t mode) override {
    return Step("open", [&] { return FileCalls::Open(path, flags, mode); });
  }
  int MakeTemporary(char* pattern, int flags) override {
    return Step("mkostemp", [&] { return FileCalls::MakeTemporary(pattern, flags); });
  }
  int Flock(int fd, int operation) override {
    return Step("flock", [&] { return FileCalls::Flock(fd, operation); });
  }
  int LockRange(int fd, int command, struct flock* range) override {
    return Step("fcntl", [&] { return FileCalls::LockRange(fd, command, range); });
  }
  int Stat(int fd, struct stat* st) override {
    return Step("fstat", [&] { return FileCalls::Stat(fd, st); });
  }
  ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) override {
    return Step("pread", [&] { return FileCalls::ReadAt(fd, buffer, size, offset); });
  }
  ssize_t WriteAt(int fd, const void* buffer, size_t size, off_t offset) override {
    const bool shortened = fault_ == Fault::kShortWrite && calls_ + 1 == at_ && size > 1;
    return Step("pwrite", [&] {
      return FileCalls::WriteAt(fd, buffer, shortened ? size / 2 : size, offset);
    });
  }
  int Reserve(int fd, off_t size) override {
    return Step("fallocate", [&] { return FileCalls::Reserve(fd, size); });
  }
  int Truncate(int fd, off_t size) override {
    return Step("ftruncate", [&] { return FileCalls::Truncate(fd, size); });
  }
  int Sync(int fd) override {
    return Step("fsync", [&] { return FileCalls::Sync(fd); });
  }
  int SyncFileSystem(int fd) override {
    return Step("syncfs", [&] { return FileCalls::SyncFileSystem(fd); });
  }
  int ChangeOwner(int fd, uid_t owner, gid_t group) override {
    return Step("fchown", [&] { return FileCalls::ChangeOwner(fd, owner, group); });
  }
  int ChangeMode(int fd, mode_t mode) override {
    return Step("fchmod", [&] { return FileCalls::ChangeMode(fd, mode); });
  }
  int Rename(const char* from, const char* to) override {
    int result = Step("rename", [&] { return FileCalls::Rename(from, to); });
    if (result == 0) renamed_ = true;
    return result;
  }
  int Unlink(const char* path) override {
    return Step("unlink", [&] { return FileCalls::Unlink(path); });
  }

 private:
  template <typename Call>
  auto Step(const char* name, Call call) -> decltype(call()) {
    if (renamed_) {
      auto failing = after_rename_.find(name);
      if (failing != after_rename_.end()) {
        errno = failing->second;
        return -1;
      }
    }
    if (++calls_ != at_) return call();
    hit_ = name;
    hit_after_rename_ = renamed_;
    switch (fault_) {
      case Fault::kKill:
        ::raise(SIGKILL);
        break;
      case Fault::kFail:
        errno = EIO;
        return -1;
      case Fault::kShortWrite:
        break;
    }
    return call();
  }

  const int at_;
  const Fault fault_;
  const std::map<std::string, int> after_rename_;
  int calls_ = 0;
  std::string hit_;
  bool hit_after_rename_ = false;
  bool renamed_ = false;
};

// Cache files as the library writes them: the new text is the old one after
// a deletion (shorter) or a merge (longer).
std::string CacheText(const std::vector<std::string>& ids) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"\" ?>\n<res>\n    <msglist>\n";
  for (const std::string& id : ids) {
    text += "        <msg>\n            <id>" + id + "</id>\n            <title>T" + id +
            "</title>\n        </msg>\n";
  }
  return text + "    </msglist>\n</res>\n";
}

struct StepCase {
  const char* name;
  bool in_place;  // the file has a second hard link, so it is rewritten in place
  std::string old_text;
  std::string new_text;
};

std::string CaseName(const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; }
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// Whether |bytes| reads as |text|: it is |text|, or |text| followed by the
// blanks an in-place rewrite pads it with until it cuts the file.
bool ReadsAs(const std::string& bytes, const std::string& text) {
  return bytes.compare(0, text.size(), text) == 0 &&
         bytes.find_first_not_of(' ', text.size()) == std::string::npos;
}

class ReplacementStepTest : public FileReplacementTest,
                            public ::testing::WithParamInterface<StepCase> {
 protected:
  void SetUp() override {
    path_ = dir_.Sub("WendleCacheData.xml");
    WriteFile(path_, GetParam().old_text);
    if (GetParam().in_place) {
      ASSERT_EQ(::link(path_.c_str(), dir_.Sub("second").c_str()), 0);
    }
    files_ = FileNames(dir_.path());
  }
  // Puts the old text back in place (the inode stays, and with it the link).
  void Reset() { WriteFile(path_, GetParam().old_text); }
  size_t Temporaries() const { return FileNames(dir_.path()).size() - files_.size(); }

  std::vector<std::string> files_;
};

// More calls than a replacement makes.
constexpr int kMaxSteps = 100;

TEST_P(ReplacementStepTest, KilledBetweenAnyTwoCallsLeavesTheOldOrTheNewText) {
  const StepCase& c = GetParam();
  bool saw_old = false;
  bool saw_new = false;
  for (int at = 1;; ++at) {
    ASSERT_LT(at, kMaxSteps) << "the replacement does not end";
    Reset();
    ChildProcess writer([&] {
      StepCalls calls(at, StepCalls::Fault::kKill);
      std::string error;
      return ReplaceFileContents(path_, c.new_text, &error, calls) ? 0 : 1;
    });
    const int status = writer.Wait();
    const std::string bytes = ReadFileOrEmpty(path_);
    if (status == 0) {  // no call was left to kill it at
      EXPECT_EQ(bytes, c.new_text);
      break;
    }
    ASSERT_EQ(status, 128 + SIGKILL) << "killed before call " << at;
    saw_old = saw_old || bytes == c.old_text;
    saw_new = saw_new || ReadsAs(bytes, c.new_text);
    ASSERT_TRUE(bytes == c.old_text || ReadsAs(bytes, c.new_text))
        << "killed before call " << at << ": " << bytes;
    ASSERT_LE(Temporaries(), 1u) << "killed before call " << at;
  }
  EXPECT_TRUE(saw_old && saw_new) << "the kills fell before or after every change";
  // The next replacement removes what a killed writer left.
  ASSERT_TRUE(env_->ReplaceFile(path_, c.old_text));
  EXPECT_EQ(FileNames(dir_.path()), files_);
}

TEST_P(ReplacementStepTest, EachCallFailingOnceLeavesTheOldOrTheNewText) {
  const StepCase& c = GetParam();
  for (StepCalls::Fault fault : {StepCalls::Fault::kFail, StepCalls::Fault::kShortWrite}) {
    int failures = 0;
    for (int at = 1;; ++at) {
      ASSERT_LT(at, kMaxSteps) << "the replacement does not end";
      Reset();
      StepCalls calls(at, fault);
      std::string error;
      const bool replaced = ReplaceFileContents(path_, c.new_text, &error, calls);
      SCOPED_TRACE("call " + std::to_string(at) + " (" + calls.hit() + ") " +
                   (fault == StepCalls::Fault::kFail ? "failing" : "writing half"));
      const std::string bytes = ReadFileOrEmpty(path_);
      EXPECT_EQ(FileNames(dir_.path()), files_) << "a temporary is left";
      if (calls.hit().empty()) {
        EXPECT_TRUE(replaced);
        EXPECT_EQ(bytes, c.new_text);
        break;
      }
      if (replaced) {
        EXPECT_EQ(bytes, c.new_text);
        continue;
      }
      ++failures;
      EXPECT_FALSE(error.empty());
      if (calls.hit_after_rename()) {
        // The folder's sync: the new file is in place, and the reason says so.
        EXPECT_EQ(bytes, c.new_text);
        EXPECT_NE(error.find("may not survive a power loss"), std::string::npos) << error;
      } else {
        EXPECT_EQ(bytes, c.old_text);
      }
    }
    // A write that is cut short is carried on; a failing call fails.
    if (fault == StepCalls::Fault::kFail) {
      EXPECT_GT(failures, 0);
    } else {
      EXPECT_EQ(failures, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rewrites, ReplacementStepTest,
    ::testing::Values(
        StepCase{"InPlaceShorter", true, CacheText({"1", "2", "3"}), CacheText({"1", "3"})},
        StepCase{"InPlaceLonger", true, CacheText({"1"}), CacheText({"1", "22", "333"})},
        StepCase{"InPlaceSameLength", true, CacheText({"1", "2"}), CacheText({"1", "3"})},
        StepCase{"ByRenameShorter", false, CacheText({"1", "2", "3"}), CacheText({"1", "3"})}),
    CaseName);

// The folder's sync after the rename: a failed one, or a folder that cannot
// be opened, fails the replacement with the new file in place and a reason
// that says so; a file system that cannot sync a folder does not.
struct FolderSyncCase {
  const char* name;
  int open_error;    // errno of the folder's open after the rename, 0: opened
  int sync_error;    // errno of its fsync, 0: synced
  int syncfs_error;  // errno of the file system's sync, 0: synced
  const char* reason;  // in the error of a failed replacement; null: replaced
};

class FolderSyncTest : public FileReplacementTest,
                       public ::testing::WithParamInterface<FolderSyncCase> {};

TEST_P(FolderSyncTest, FailedSyncAfterTheRenameFailsTheReplacement) {
  const FolderSyncCase& c = GetParam();
  WriteFile(path_, "[S]\nk=old\n");
  std::map<std::string, int> failing;
  for (const auto& [call, err] : {std::pair<const char*, int>{"open", c.open_error},
                                  {"fsync", c.sync_error}, {"syncfs", c.syncfs_error}}) {
    if (err != 0) failing[call] = err;
  }
  StepCalls calls(0, StepCalls::Fault::kFail, failing);
  std::string error;
  const bool replaced = ReplaceFileContents(path_, "[S]\nk=new\n", &error, calls);
  EXPECT_EQ(ReadFileOrEmpty(path_), "[S]\nk=new\n");
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"quillane.ini"});
  if (c.reason == nullptr) {
    EXPECT_TRUE(replaced) << error;
    return;
  }
  EXPECT_FALSE(replaced);
  EXPECT_EQ(error, std::string("the folder sync failed (") + c.reason +
                       "): the change is in place but may not survive a power loss");
}

std::string FolderSyncName(const ::testing::TestParamInfo<FolderSyncCase>& info) {
  return info.param.name;
}
void PrintTo(const FolderSyncCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Answers, FolderSyncTest,
    ::testing::Values(
        FolderSyncCase{"Synced", 0, 0, 0, nullptr},
        FolderSyncCase{"InputOutputError", 0, EIO, 0, "Input/output error"},
        FolderSyncCase{"DiskFull", 0, ENOSPC, 0, "No space left on device"},
        FolderSyncCase{"QuotaExceeded", 0, EDQUOT, 0, "Disk quota exceeded"},
        FolderSyncCase{"NotSupportedInvalid", 0, EINVAL, 0, nullptr},
        FolderSyncCase{"NotSupported", 0, ENOTSUP, 0, nullptr},
        FolderSyncCase{"FolderNotOpened", EMFILE, 0, 0, "Too many open files"},
        FolderSyncCase{"FolderNotReadableFileSystemSynced", EACCES, 0, 0, nullptr},
        FolderSyncCase{"FolderNotReadableFileSystemFailed", EACCES, 0, EIO, "Input/output error"}),
    FolderSyncName);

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
  const std::vector<std::string> others = {"other.ini.tmp." + std::to_string(DeadPid()) + ".a1b2c3",
                                           prefix + "XyZ123", prefix + "12ab.c", prefix + "Ab12Cde"};
  for (const auto& name : {dead1, dead2, of_live, of_self, locked}) {
    WriteFile(dir_.Sub(name), "part");
  }
  for (const auto& name : others) WriteFile(dir_.Sub(name), "part");
  int lock_fd = ::open(dir_.Sub(locked).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);

  ASSERT_TRUE(env_->ReplaceFile(path_, "new"));
  std::vector<std::string> expected = {"quillane.ini", of_live, of_self, locked};
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir_.path()), expected);
  EXPECT_EQ(ReadFileOrEmpty(path_), "new");
  ::close(lock_fd);
}

}  // namespace
}  // namespace wendle
