#include "exports/cache_directory.h"

namespace wendle {

std::string GetMsgCacheFileDirectory(Env* env) {
  std::string folder;
  if (!env->GetLocalAppDataFolder(&folder)) return {};
  // The folder's path fits a buffer of 260 characters, or there is none.
  if (folder.size() >= 260) return {};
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
  if (!env->MakeSureDirectoryPathExists(dir)) return {};
  return dir;
}

std::string WithTrailingSeparator(std::string dir) {
  if (dir.empty() || dir.back() != kPathSeparator) dir += kPathSeparator;
  return dir;
}

}  // namespace wendle
