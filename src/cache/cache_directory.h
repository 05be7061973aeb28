// The per-user cache directory that holds the cache head file and the cache
// file: the local application-data folder ("Low" appended on system major
// version 6), then "Tarvel" and "Wendle".
#ifndef WENDLE_CACHE_CACHE_DIRECTORY_H_
#define WENDLE_CACHE_CACHE_DIRECTORY_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// The cache directory, created with its parents, ending with the path
// separator; "" when it cannot be had, and then, when |failure| is not null,
// *failure names the folder and the system's reason. Resolved afresh on
// every call.
std::string GetMsgCacheFileDirectory(Env* env, std::string* failure = nullptr);

// |dir| with the path separator appended unless it already ends with one.
std::string WithTrailingSeparator(std::string dir);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_DIRECTORY_H_
