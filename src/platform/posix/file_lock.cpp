/*
 * Takes an exclusive flock by polling without blocking until one deadline, and hands it back as an
 * object whose destruction releases it. The companion file is tried first. If its folder refuses
 * or is missing, the target itself is locked, and that lock counts only if the path still leads to
 * the same inode.
 */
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

class FlockLock : public FileLock {
 public:
  explicit FlockLock(ScopedFd fd) : fd_(std::move(fd)) {}
  ~FlockLock() override {
    if (fd_.ok()) ::flock(fd_.get(), LOCK_UN);
  }

 private:
  ScopedFd fd_;
};

// Whether |err| from creating the companion says the folder is the reason.
bool IsFolderRefusal(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

void SetError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

// Whether |fd| is still the file at |path| (a file locked in place may have
// been replaced by a writer with more rights meanwhile).
bool StillAt(int fd, const std::string& path) {
  struct stat held, now;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
         held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace

std::unique_ptr<FileLock> LockFileAt(const std::string& path, int timeout_ms, std::string* error) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so reopening a replaced file does not restart the wait. A negative timeout counts
  // as 0.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  const std::string target = LinkTarget(path);
  const std::string companion = target + kLockFileSuffix;
  std::chrono::milliseconds pause(1);
  for (;;) {
    bool in_place = false;
    ScopedFd fd(::open(companion.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.ok()) {
      int err = errno;
      // ENOENT here means the folder is missing; the open of the target below then fails the same
      // way and yields the empty lock.
      if (!IsFolderRefusal(err) && err != ENOENT) {
        SetError(error, std::string("cannot open the lock file: ") + std::strerror(err));
        return nullptr;
      }
      fd.Reset(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd.ok()) {
        // A plain FileLock, not null, because callers read null as failure.
        if (errno == ENOENT) return std::make_unique<FileLock>();
        SetError(error, std::string("cannot open the file to lock it: ") + std::strerror(errno));
        return nullptr;
      }
      in_place = true;
    }
    for (;;) {
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        SetError(error, std::string("cannot lock: ") + std::strerror(errno));
        return nullptr;
      }
      Clock::time_point now = Clock::now();
      if (now >= deadline) {
        SetError(error, "another writer held the lock for more than " +
                            std::to_string(timeout_ms > 0 ? timeout_ms : 0) + " ms");
        return nullptr;
      }
      // The sleep is cut to the time left, so a last try follows it: with 5 ms the pauses are
      // about 1, 2 and 2 ms.
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
    // Only a lock in place needs the check, as the companion is never renamed.
    if (!in_place || StillAt(fd.get(), target)) return std::make_unique<FlockLock>(std::move(fd));
    // The locked inode was renamed away: lock the file now at the path.
  }
}

}  // namespace wendle
