// Where the cache file lives.
#ifndef WENDLE_CACHE_CACHE_FILE_H_
#define WENDLE_CACHE_CACHE_FILE_H_

#include <string>

namespace wendle {

inline constexpr char kCacheDataFileName[] = "WendleCacheData.xml";

// The cache file's path in the cache directory |dir| (not empty): |dir|, the
// path separator unless |dir| ends with one, then kCacheDataFileName.
std::string CacheDataFilePath(const std::string& dir);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_FILE_H_
