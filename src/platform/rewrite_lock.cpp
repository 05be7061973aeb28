/*
 * Makes one timed lock request and logs its failure; the caller owns the returned lock and keeps
 * it until the rewrite is done.
 */
#include "platform/rewrite_lock.h"

#include "platform/log.h"

namespace wendle {

std::unique_ptr<FileLock> LockForRewrite(Env* env, const std::string& path, const char* operation) {
  std::string error;
  std::unique_ptr<FileLock> lock = env->LockFile(path, kRewriteLockTimeoutMs, &error);
  if (lock == nullptr) {
    WENDLE_LOG(3, "[%s]lock %s failed, %s.", operation, path.c_str(),
               error.empty() ? "no reason given" : error.c_str());
  }
  return lock;
}

}  // namespace wendle
