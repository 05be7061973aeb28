#include "platform/posix/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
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

// A waiter's place in the queue for the flock of a companion. Waiters
// line up in the order they came: each marks its place with a read lock on
// one byte of the companion, at the offset of the moment it began to wait
// (the system's monotonic clock, in nanoseconds), and tries the flock only
// while no earlier mark is held. Record locks and flocks do not meet, and a
// mark goes with its waiter's descriptor, so one that dies leaves the
// queue. Without the queue, polling waiters all retry alike and a caller
// that just came takes the lock as often as one that has waited for seconds,
// so a waiter can be passed over again and again until its time is out.
// Where the system has no open-description record locks, no place is taken.
class PlaceInQueue {
 public:
  explicit PlaceInQueue(int fd) : fd_(fd) {
#if defined(F_OFD_SETLK)
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const off_t mark = static_cast<off_t>(now.tv_sec) * 1000000000 + now.tv_nsec + 1;
    if (Set(F_RDLCK, mark)) mark_ = mark;
#endif
  }
  ~PlaceInQueue() { Leave(); }
  PlaceInQueue(const PlaceInQueue&) = delete;
  PlaceInQueue& operator=(const PlaceInQueue&) = delete;

  // Whether no waiter that came earlier still waits.
  bool First() const {
#if defined(F_OFD_SETLK)
    if (mark_ == 0) return true;
    struct flock earlier{};
    earlier.l_type = F_WRLCK;
    earlier.l_whence = SEEK_SET;
    earlier.l_start = 0;
    earlier.l_len = mark_;
    return ::fcntl(fd_, F_OFD_GETLK, &earlier) != 0 || earlier.l_type == F_UNLCK;
#else
    return true;
#endif
  }

  // Gives the place up (once the lock is had: the next waiter is first).
  void Leave() {
#if defined(F_OFD_SETLK)
    if (mark_ != 0) Set(F_UNLCK, mark_);
    mark_ = 0;
#endif
  }

 private:
#if defined(F_OFD_SETLK)
  bool Set(short type, off_t at) {
    struct flock mark{};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = at;
    mark.l_len = 1;
    return ::fcntl(fd_, F_OFD_SETLK, &mark) == 0;
  }
#endif

  int fd_;
  off_t mark_ = 0;
};

// Takes the flock of |fd|, polling until |deadline|; with |queued|, in
// turn with the other waiters (PlaceInQueue). False with *error set when
// another holder kept it past the deadline or it cannot be taken.
bool Await(int fd, bool queued, Clock::time_point deadline, int timeout_ms, std::string* error) {
  std::optional<PlaceInQueue> place;
  if (queued) place.emplace(fd);
  for (;;) {
    const bool first = !place || place->First();
    if (first) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        SetError(error, std::string("cannot lock: ") + std::strerror(errno));
        return false;
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      SetError(error, "another writer held the lock for more than " +
                          std::to_string(timeout_ms > 0 ? timeout_ms : 0) + " ms");
      return false;
    }
    // The first waiter looks often; the others only for their turn.
    const auto pause = std::chrono::milliseconds(first ? 1 : 4);
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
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
  if (companion.ok() && !Await(companion.get(), true, deadline, timeout_ms, error)) return nullptr;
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
    if (!Await(file.get(), false, deadline, timeout_ms, error)) return nullptr;
    if (StillAt(file.get(), target)) {
      return std::make_unique<FlockLock>(std::move(companion), std::move(file));
    }
    // The locked file was renamed away: lock the one now at the path.
    if (Clock::now() >= deadline) {
      SetError(error, "the file was replaced again and again for more than " +
                          std::to_string(timeout_ms > 0 ? timeout_ms : 0) + " ms");
      return nullptr;
    }
  }
}

}  // namespace wendle
