// The advisory lock of one file, over flock(2).
//
// Every caller locks the file itself, when it exists, whatever its rights:
// a caller that may not write the folder rewrites the file in place and can
// hold nothing else there, so that is the one object every caller of the
// file shares. A replacement renames a new file over the old one, though,
// and a lock on the old file's inode does not keep out a caller that opens
// the new one, or one that finds no file yet. So a caller first takes a
// companion, the file's name with ".lock" added, in the same folder, when it
// can open or create it: it is created on first use, readable by every user
// (whatever the umask), and never removed, since removing it would let a
// waiter hold a lock on a name that is gone. Then it locks the file itself,
// and once it has it, checks that the file is still the one at the path
// (another may have been renamed over it meanwhile), locking the new one if
// not. The companion always comes first, so two callers never wait for each
// other crosswise.
//
// So two callers who may both write the folder exclude each other by the
// companion; a caller who may not (and finds no companion it may open)
// excludes and is excluded by the file itself, which every other caller
// holds too. When the file does not exist and no companion can be had,
// no writer that shares the caller's rights can create the file, and the
// lock holds nothing. A symbolic link is followed first, so every name of
// one file shares one lock.
//
// Waiters for a companion are served in the order they came (a place in a
// queue marked by a record lock on the companion, file_lock.cpp says how),
// each until its own deadline: flock(2) cannot wait with a deadline, and
// waiters that poll it alike let callers that just came pass one that has
// waited long.
//
// flock locks belong to an open file description: two threads of one
// process each open the companion and exclude each other as two processes
// do. The descriptors are not inherited by programs the process executes.
#ifndef WENDLE_PLATFORM_POSIX_FILE_LOCK_H_
#define WENDLE_PLATFORM_POSIX_FILE_LOCK_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace wendle {

// The suffix of the companion lock file.
inline constexpr char kLockFileSuffix[] = ".lock";

// Takes the lock of the file at |path|, waiting for at most |timeout_ms|
// milliseconds (0: one try). Returns null when the lock is held elsewhere
// past the wait or cannot be taken (also for an existing file this caller
// may neither read nor write, when it can have no companion); then *error
// (when not null) says why.
std::unique_ptr<FileLock> LockFileAt(const std::string& path, int timeout_ms, std::string* error);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_FILE_LOCK_H_
