#include "platform/posix/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/posix/link_target.h"
#include "platform/posix/scoped_fd.h"

namespace wendle {
namespace {

using Clock = std::chrono::steady_clock;

// Holds the flock of the companion and of the file itself, each where it
// was taken, until destroyed.
class FlockLock : public FileLock {
 public:
  FlockLock(ScopedFd companion, ScopedFd file)
      : companion_(std::move(companion)), file_(std::move(file)) {}
  ~FlockLock() override {
    // The file first: the companion is taken first.
    if (file_.ok()) ::flock(file_.get(), LOCK_UN);
    if (companion_.ok()) ::flock(companion_.get(), LOCK_UN);
  }

 private:
  ScopedFd companion_;
  ScopedFd file_;
};

// Whether |err| from creating the companion says the folder is the reason.
bool IsFolderRefusal(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

void SetError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

// Opens the companion |name|, creating it when missing (readable by every
// user, so that each writer who may reach the folder locks it too). Gives
// no descriptor and 0 in *err when this caller can neither open nor create
// it (a folder it may not write, a companion it may not read), the errno
// of another failure otherwise.
ScopedFd OpenCompanion(const std::string& name, int* err) {
  *err = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ScopedFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.ok()) return fd;
    if (errno == EACCES) return ScopedFd();
    if (errno != ENOENT) break;
    fd.Reset(::open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.ok()) {
      ::fchmod(fd.get(), 0644);  // whatever the umask
      return fd;
    }
    // ENOENT: the folder itself is missing.
    if (IsFolderRefusal(errno) || errno == ENOENT) return ScopedFd();
    if (errno != EEXIST) break;  // else made by another caller meanwhile
  }
  *err = errno;
  return ScopedFd();
}

// Opens the file itself to lock it, for reading or else for writing (flock
// needs either). A missing file gives no descriptor and ENOENT in *err.
ScopedFd OpenFile(const std::string& name, int* err) {
  ScopedFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok() && errno == EACCES) fd.Reset(::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  *err = fd.ok() ? 0 : errno;
  return fd;
}

// Takes the flock of |fd|, polling until |deadline|. False with *error set
// when another holder kept it past the deadline or it cannot be taken.
bool Await(int fd, Clock::time_point deadline, int timeout_ms, std::string* error) {
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      SetError(error, std::string("cannot lock: ") + std::strerror(errno));
      return false;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      SetError(error, "another writer held the lock for more than " +
                          std::to_string(timeout_ms > 0 ? timeout_ms : 0) + " ms");
      return false;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
}

// Whether |fd| is still the file at |path| (a writer may have renamed
// another file over it while this one waited).
bool StillAt(int fd, const std::string& path) {
  struct stat held, now;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
         held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace

std::unique_ptr<FileLock> LockFileAt(const std::string& path, int timeout_ms, std::string* error) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  const std::string target = LinkTarget(path);
  int err = 0;
  ScopedFd companion = OpenCompanion(target + kLockFileSuffix, &err);
  if (err != 0) {
    SetError(error, std::string("cannot open the lock file: ") + std::strerror(err));
    return nullptr;
  }
  if (companion.ok() && !Await(companion.get(), deadline, timeout_ms, error)) return nullptr;
  for (;;) {
    ScopedFd file = OpenFile(target, &err);
    if (!file.ok()) {
      // No file: nothing but the companion to hold (without one, no writer
      // with this caller's rights can create the file, and the lock holds
      // nothing). A file this caller can neither read nor write is not
      // rewritten by it: the companion keeps out every writer that shares it.
      if (err == ENOENT || (err == EACCES && companion.ok())) {
        return std::make_unique<FlockLock>(std::move(companion), ScopedFd());
      }
      SetError(error, std::string("cannot open the file to lock it: ") + std::strerror(err));
      return nullptr;
    }
    if (!Await(file.get(), deadline, timeout_ms, error)) return nullptr;
    if (StillAt(file.get(), target)) {
      return std::make_unique<FlockLock>(std::move(companion), std::move(file));
    }
    // The locked file was renamed away: lock the one now at the path.
  }
}

}  // namespace wendle
