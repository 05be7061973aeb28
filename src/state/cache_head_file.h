// The cache head file "WendleCacheHead.ini" in the cache directory: section
// "WendleHead" for the notice server and "AdapterCacheData" for the adapter
// and the configuration it delivered. Every access is one key through the
// system's INI functions; reads use an empty default. Writers of several keys
// hold the file's rewrite lock (see day_throttle.h) and write them as one list.
#ifndef WENDLE_STATE_CACHE_HEAD_FILE_H_
#define WENDLE_STATE_CACHE_HEAD_FILE_H_

#include <string>
#include <vector>

#include "platform/env.h"

namespace wendle {

// |dir| is the cache directory, ending with the path separator.
std::string CacheHeadFilePath(const std::string& dir);

// Reads a key of "WendleHead" through a buffer of 260 characters (a longer
// value comes back cut to 259).
std::string ReadNoticeHeadKey(Env* env, const std::string& dir, const std::string& key);

// Writes keys of "WendleHead" in their order as one list
// (Env::WriteProfileStrings: a list that fails leaves a first part of it
// written, none where the system replaces the file once). Returns whether
// all were written; when not, the key of the write the failure concerns
// (the one refused, else the first not made) is logged at level 3 as
// "[WriteNoticeHeadKey]<key> not written to <file>, <reason>.".
bool WriteNoticeHeadKeys(Env* env, const std::string& dir, const std::vector<ProfileWrite>& writes);

// Whether WriteNoticeHeadKeys takes |value| for |key| in any file: the INI
// writer's refusal rules (Env::IsWritableProfileEntry), not the file's
// state. When not, *why (when not null) says why in a short phrase.
bool IsStorableNoticeHeadValue(Env* env, const std::string& key, const std::string& value,
                               std::string* why);

// Reads a key of "AdapterCacheData" through a buffer of 2600 characters (a
// longer value comes back cut to 2599).
std::string ReadAdapterCacheKey(Env* env, const std::string& dir, const std::string& key);
// Whether WriteAdapterCacheKeys takes |value| for |key|, as
// IsStorableNoticeHeadValue says it of "WendleHead".
bool IsStorableAdapterCacheValue(Env* env, const std::string& key, const std::string& value,
                                 std::string* why);
// Writes keys of "AdapterCacheData" as WriteNoticeHeadKeys writes those of
// "WendleHead", a failure logged as "[WriteAdapterCacheKey]<key> not written
// to <file>, <reason>.".
bool WriteAdapterCacheKeys(Env* env, const std::string& dir,
                           const std::vector<ProfileWrite>& writes);

}  // namespace wendle

#endif  // WENDLE_STATE_CACHE_HEAD_FILE_H_
