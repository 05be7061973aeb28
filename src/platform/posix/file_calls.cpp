#include "platform/posix/file_calls.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace wendle {

int FileCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int FileCalls::MakeTemporary(char* pattern, int flags) { return ::mkostemp(pattern, flags); }

int FileCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }

int FileCalls::LockRange(int fd, int command, struct flock* range) {
  return ::fcntl(fd, command, range);
}

int FileCalls::Stat(int fd, struct stat* st) { return ::fstat(fd, st); }

ssize_t FileCalls::ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

ssize_t FileCalls::WriteAt(int fd, const void* buffer, size_t size, off_t offset) {
  return ::pwrite(fd, buffer, size, offset);
}

int FileCalls::Reserve(int fd, off_t size) {
#if defined(__linux__)
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
#else
  (void)fd;
  (void)size;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int FileCalls::Truncate(int fd, off_t size) { return ::ftruncate(fd, size); }

int FileCalls::Sync(int fd) { return ::fsync(fd); }

int FileCalls::SyncFileSystem(int fd) {
#if defined(__linux__)
  return ::syncfs(fd);
#else
  (void)fd;
  ::sync();
  return 0;
#endif
}

int FileCalls::ChangeOwner(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int FileCalls::ChangeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int FileCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }

int FileCalls::Unlink(const char* path) { return ::unlink(path); }

FileCalls& SystemFileCalls() {
  // Holds no state: one instance serves every thread.
  static FileCalls calls;
  return calls;
}

}  // namespace wendle
