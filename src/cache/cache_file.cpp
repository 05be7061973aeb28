#include "cache/cache_file.h"

#include "cache/cache_directory.h"

namespace wendle {

// CopeWithGetCacheMsgXMLFile returns -1 on an empty |dir| before calling this.
std::string CacheDataFilePath(const std::string& dir) {
  return WithTrailingSeparator(dir) + kCacheDataFileName;
}

}  // namespace wendle
