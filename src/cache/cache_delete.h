// Removing messages from the cache file.
#ifndef WENDLE_CACHE_CACHE_DELETE_H_
#define WENDLE_CACHE_CACHE_DELETE_H_

#include <string>

#include "cache/msg_item.h"
#include "platform/env.h"

namespace wendle {

// Removes every message whose id is in |ids| from the cache file at |path|.
// Returns 0, or -1 when the file does not exist.
int DeleteInvaldInMsgCacheDataFile(Env* env, const MsgIdList& ids, const std::string& path);

// Removes every message with the id |msg_id| (not empty) from the cache file.
// Returns -1 when the cache directory cannot be had or there is no cache
// file, otherwise 0, whether or not the message was found.
int CopeWithDeleteMsgXMLFile(Env* env, const std::string& msg_id);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_DELETE_H_
