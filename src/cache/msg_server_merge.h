// Merging a notice-server reply into the cache file.
#ifndef WENDLE_CACHE_MSG_SERVER_MERGE_H_
#define WENDLE_CACHE_MSG_SERVER_MERGE_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// Verifies and parses |reply|, removes the cached messages it declares
// invalid, then appends its messages whose ids are not cached. |*server_time|
// receives the server's time when the reply carries one. The whole merge
// holds the cache file's rewrite lock. Returns -1 when the cache directory or
// the lock cannot be had, the reply fails, the cache file exists but cannot
// be read, or a rewrite of it fails (logged at level 3; the file is then as
// the last completed rewrite left it), otherwise 0.
int CopeWithMsgContentFromMsgServer(Env* env, const std::string& reply, std::string* server_time);

}  // namespace wendle

#endif  // WENDLE_CACHE_MSG_SERVER_MERGE_H_
