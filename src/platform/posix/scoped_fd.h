// A file descriptor closed when it goes out of scope.
#ifndef WENDLE_PLATFORM_POSIX_SCOPED_FD_H_
#define WENDLE_PLATFORM_POSIX_SCOPED_FD_H_

#include <unistd.h>

namespace wendle {

// Holds at most one descriptor; a negative value means none, so a failed open can be passed
// straight in. A move leaves its source empty, so each descriptor is closed once.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) Reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // The old descriptor is closed first, so |fd| must not be the one already held.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_SCOPED_FD_H_
