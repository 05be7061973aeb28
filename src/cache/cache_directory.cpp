#include "cache/cache_directory.h"

namespace wendle {

namespace {

std::string Failed(Env* env, std::string* failure) {
  if (failure != nullptr) {
    *failure = env->FolderFailure();
    if (failure->empty()) *failure = "the system gave no reason";
  }
  return {};
}

}  // namespace

std::string GetMsgCacheFileDirectory(Env* env, std::string* failure) {
  std::string folder;
  if (!env->GetLocalAppDataFolder(&folder)) return Failed(env, failure);
  // The folder's path fits a buffer of 260 characters, or there is none.
  if (folder.size() >= 260) {
    if (failure != nullptr) *failure = "the per-user folder's path is 260 characters or longer: " + folder;
    return {};
  }
  int major = 0;
  if (env->GetSystemMajorVersion(&major) && major == 6) {
    // The per-user folder that low-integrity processes may write.
    folder += "Low";
  }
  std::string dir = folder;
  dir += kPathSeparator;
  dir += "Tarvel";
  dir += kPathSeparator;
  dir += "Wendle";
  dir += kPathSeparator;
  if (!env->MakeSureDirectoryPathExists(dir)) return Failed(env, failure);
  return dir;
}

std::string WithTrailingSeparator(std::string dir) {
  if (dir.empty() || dir.back() != kPathSeparator) dir += kPathSeparator;
  return dir;
}

}  // namespace wendle
