// Merging a notice-server reply into the cache file.
#ifndef WENDLE_EXPORTS_MSG_SERVER_MERGE_H_
#define WENDLE_EXPORTS_MSG_SERVER_MERGE_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// Verifies and parses |reply|, removes the cached messages it declares
// invalid, then appends its messages whose ids are not cached. |*server_time|
// receives the server's time when the reply carries one. The whole merge
// holds the cache file's rewrite lock, loads the file once and writes it at
// most once; its results, log lines and file are those of the steps taken one
// by one, each loading and saving the file (GetOldMsgListCacheData,
// DeleteInvaldInMsgCacheDataFile, GetOldMsgListCacheData again,
// AddNewMsgListToCacheDataFile). A damaged cache file (cache_damage.h) is
// merged as far as it was read, without the notice the damage cut short;
// once the reply has verified, the next request to the notice server is made
// to ask for every notice (see |every_notice| below), and the file is
// rewritten also when the reply changes nothing (where it holds a "res"). Returns -1 when the cache directory or the lock cannot be
// had, the reply fails, the cache file exists but cannot be read, the
// request for a damaged file's notices cannot be recorded, or its rewrite
// fails (logged at level 3 as the failure of the first of those steps that
// rewrites the file; the file is then as the merge found it), otherwise 0.
// The reply's memory is given back as soon as it is parsed.
//
// |every_notice| says that the reply answers a request that asked for every
// notice (no "lastTime"): a damage that the merge finds then needs no later
// request, as the reply holds whatever the damage took; otherwise the damage
// is recorded (RecordCacheDamage) so that the next request asks for every
// notice.
int CopeWithMsgContentFromMsgServer(Env* env, std::string reply, std::string* server_time,
                                    bool every_notice = false);

}  // namespace wendle

#endif  // WENDLE_EXPORTS_MSG_SERVER_MERGE_H_
