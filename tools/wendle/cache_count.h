// The notices the cache file holds, counted as the library's walk finds
// them (an element whose child "id" has a text), for telling why no notice
// is valid today and whether a deleted id was cached.
#ifndef WENDLE_TOOLS_WENDLE_CACHE_COUNT_H_
#define WENDLE_TOOLS_WENDLE_CACHE_COUNT_H_

#include <string>

namespace wendle_tool {

struct CacheCount {
  bool loaded = false;  // false: no file, or a file that did not load whole
  int notices = 0;      // notices with an id
  int with_id = 0;      // of those, the ones whose id is the one asked for
};

// Counts the notices of the cache file at |path|, and those with the id |id|
// (compared byte for byte, as the library compares them).
CacheCount CountCachedNotices(const std::string& path, const std::string& id = std::string());

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_CACHE_COUNT_H_
