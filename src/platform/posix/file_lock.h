// The advisory lock of one file, over flock(2).
//
// The lock is taken on a companion file, the file's name with ".lock"
// added, in the same folder: a replacement renames a new file over the old
// one, and a lock on the old file's own inode would no longer exclude a
// writer that opens the new one. The companion is created on first use
// (mode 0644 less the umask) and never removed, since removing it would let
// a waiter hold a lock on a name that is gone. A symbolic link is followed
// first, so every name of one file shares one lock.
//
// Where the companion cannot be created (a folder the caller may not write
// into, such as an install folder), the lock is taken on the file itself:
// there no rename can happen, writes go in place and the inode stays. When
// the file does not exist either, no writer that shares the caller's rights
// can create it, and the lock holds nothing. An existing companion is used
// by everyone who may read it, so a more privileged writer that created it
// and one that may not write the folder still exclude each other.
//
// flock locks belong to an open file description: two threads of one
// process each open the companion and exclude each other as two processes
// do. The descriptor is not inherited by programs the process executes.
#ifndef WENDLE_PLATFORM_POSIX_FILE_LOCK_H_
#define WENDLE_PLATFORM_POSIX_FILE_LOCK_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace wendle {

// The suffix of the companion lock file.
inline constexpr char kLockFileSuffix[] = ".lock";

// Takes the lock of the file at |path|, polling for at most |timeout_ms|
// milliseconds (0: one try). Returns null when the lock is held elsewhere
// past the wait or cannot be taken; then *error (when not null) says why.
std::unique_ptr<FileLock> LockFileAt(const std::string& path, int timeout_ms, std::string* error);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_FILE_LOCK_H_
