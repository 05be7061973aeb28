// The system calls that replacing a file makes (file_replacement.h), one
// function for each, so that every step of a replacement is one call that
// a test can fail as the system would, or end the process before.
//
// Each function makes the system call of its name and gives its result,
// with errno set as the call sets it. SystemFileCalls() makes them all and
// holds no state; a test derives from FileCalls and changes the calls it
// breaks.
#ifndef WENDLE_PLATFORM_POSIX_FILE_CALLS_H_
#define WENDLE_PLATFORM_POSIX_FILE_CALLS_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace wendle {

class FileCalls {
 public:
  FileCalls() = default;
  FileCalls(const FileCalls&) = delete;
  FileCalls& operator=(const FileCalls&) = delete;
  virtual ~FileCalls() = default;

  virtual int Open(const char* path, int flags, mode_t mode);  // open(2)
  virtual int MakeTemporary(char* pattern, int flags);          // mkostemp(3)
  virtual int Flock(int fd, int operation);                     // flock(2)
  virtual int LockRange(int fd, int command, struct flock* range);  // fcntl(2)
  virtual int Stat(int fd, struct stat* st);                    // fstat(2)
  virtual ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset);         // pread(2)
  virtual ssize_t WriteAt(int fd, const void* buffer, size_t size, off_t offset);  // pwrite(2)
  // fallocate(2) with FALLOC_FL_KEEP_SIZE where the system has it; elsewhere
  // it fails with EOPNOTSUPP.
  virtual int Reserve(int fd, off_t size);
  virtual int Truncate(int fd, off_t size);                     // ftruncate(2)
  virtual int Sync(int fd);                                     // fsync(2)
  // syncfs(2) where the system has it; elsewhere sync(2), which gives 0.
  virtual int SyncFileSystem(int fd);
  virtual int ChangeOwner(int fd, uid_t owner, gid_t group);    // fchown(2)
  virtual int ChangeMode(int fd, mode_t mode);                  // fchmod(2)
  virtual int Rename(const char* from, const char* to);         // rename(2)
  virtual int Unlink(const char* path);                         // unlink(2)
};

// The calls as the system makes them.
FileCalls& SystemFileCalls();

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_FILE_CALLS_H_
