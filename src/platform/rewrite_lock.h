// The lock that one read-change-write of a shared file holds: the cache
// file, the cache head file and the adapter settings file are each changed
// by whole-file rewrites from several threads and processes at once.
#ifndef WENDLE_PLATFORM_REWRITE_LOCK_H_
#define WENDLE_PLATFORM_REWRITE_LOCK_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace wendle {

// How long a rewrite waits for another holder of its file's lock before it
// gives up: long enough for any rewrite of these files, short enough that a
// stuck holder never hangs the host.
inline constexpr int kRewriteLockTimeoutMs = 5000;

// Takes the lock of |path| for one read-change-write, waiting at most
// kRewriteLockTimeoutMs. On failure logs at level 3
// "[<operation>]lock %s failed, %s." with the path and the reason, and
// returns null. REQUIRES: the calling chain does not hold the lock of |path|
// already (the lock is not reentrant).
std::unique_ptr<FileLock> LockForRewrite(Env* env, const std::string& path, const char* operation);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_REWRITE_LOCK_H_
