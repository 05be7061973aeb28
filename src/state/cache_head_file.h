// The cache head file "WendleCacheHead.ini" in the cache directory: section
// "WendleHead" for the notice server and "AdapterCacheData" for the adapter
// and the configuration it delivered. Every access is one key through the
// system's INI functions; reads use an empty default. Writers of several keys
// hold the file's rewrite lock (see day_throttle.h).
#ifndef WENDLE_STATE_CACHE_HEAD_FILE_H_
#define WENDLE_STATE_CACHE_HEAD_FILE_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// |dir| is the cache directory, ending with the path separator.
std::string CacheHeadFilePath(const std::string& dir);

// Reads a key of "WendleHead" through a buffer of 260 characters (a longer
// value comes back cut to 259).
std::string ReadNoticeHeadKey(Env* env, const std::string& dir, const std::string& key);
// Writes a key of "WendleHead". Returns whether it was written; a key that
// was not is logged at level 3 with the file and the reason.
bool WriteNoticeHeadKey(Env* env, const std::string& value, const std::string& dir,
                        const std::string& key);

// Reads a key of "AdapterCacheData" through a buffer of 2600 characters (a
// longer value comes back cut to 2599).
std::string ReadAdapterCacheKey(Env* env, const std::string& dir, const std::string& key);
// Writes a key of "AdapterCacheData". Returns whether it was written; a key
// that was not is logged at level 3 with the file and the reason.
bool WriteAdapterCacheKey(Env* env, const std::string& value, const std::string& dir,
                          const std::string& key);

}  // namespace wendle

#endif  // WENDLE_STATE_CACHE_HEAD_FILE_H_
