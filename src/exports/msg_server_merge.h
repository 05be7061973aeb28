// Merging a notice-server reply into the cache file.
#ifndef WENDLE_EXPORTS_MSG_SERVER_MERGE_H_
#define WENDLE_EXPORTS_MSG_SERVER_MERGE_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// Verifies and parses |reply| (DecryptRetMsgData), removes the cached
// messages whose ids it declares invalid, then appends its messages whose
// ids are not cached after that removal, in reply order. |dir| is the cache
// directory, ending with the path separator: its cache head file holds the
// notice server's certificate, its cache file is merged into. |*server_time|
// receives the server's time when the reply carries one.
//
// The whole merge holds the cache file's rewrite lock, loads the file once
// and writes it at most once (CacheMerge); a reply that is refused leaves
// every file as it was. A damaged cache file (cache_damage.h) is merged as
// far as it was read, without the notice the damage cut short, and is
// rewritten also when the reply changes nothing (where it holds a "res");
// once the reply has verified, the damage is recorded in the cache head file
// so that the next request to the notice server asks for every notice,
// unless |every_notice| says that the reply answers such a request already
// (no "lastTime": it holds whatever the damage took).
//
// Returns -1 when the lock cannot be had, the reply fails, the cache file
// exists but cannot be read, the damage cannot be recorded, or the rewrite
// fails (logged at level 3 as the failure of the first step that changed
// the file; the file is then as the merge found it), otherwise 0. The
// reply's memory is given back as soon as it is parsed.
int CopeWithMsgContentFromMsgServer(Env* env, const std::string& dir, std::string reply,
                                    std::string* server_time, bool every_notice = false);

}  // namespace wendle

#endif  // WENDLE_EXPORTS_MSG_SERVER_MERGE_H_
