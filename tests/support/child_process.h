// Running a piece of a test in a child process (POSIX only): a second
// process contending for a lock, a writer killed mid-write, a writer with
// another user's rights.
#ifndef WENDLE_TESTS_SUPPORT_CHILD_PROCESS_H_
#define WENDLE_TESTS_SUPPORT_CHILD_PROCESS_H_

#if !defined(_WIN32)

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace wendle::test {

// A forked child running |body|; its result is the exit status (0 to 255).
// The child ends with _exit, so no test fixture or static object of the
// parent is torn down twice. A child still running when the object goes is
// killed and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(body() & 0xFF);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits for the child; its exit status, or 128 + the signal that ended it.
  int Wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0) {
      }
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }
  void Kill() { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// A pipe for one byte of news between a parent and a child.
class Signal {
 public:
  Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void Notify() {
    char c = 1;
    while (::write(fds_[1], &c, 1) < 0) {
    }
  }
  // Waits for one Notify; false when every writer is gone without one.
  bool Await() {
    char c;
    for (;;) {
      ssize_t n = ::read(fds_[0], &c, 1);
      if (n == 1) return true;
      if (n == 0 || errno != EINTR) return false;
    }
  }
  // Closes this process's writing end, so Await sees the end when the other
  // side dies without notifying.
  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

}  // namespace wendle::test

#endif  // !_WIN32

#endif  // WENDLE_TESTS_SUPPORT_CHILD_PROCESS_H_
