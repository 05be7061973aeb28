// Reading the cache file: for the host (messages valid today, in the system
// code page) and for the merge (every message, UTF-8 as stored).
#ifndef WENDLE_CACHE_CACHE_READER_H_
#define WENDLE_CACHE_CACHE_READER_H_

#include <string>

#include "WendleBusiness.h"
#include "cache/msg_item.h"
#include "platform/env.h"

namespace wendle {

// Appends the messages valid today to the list at |head| (null on entry).
// Returns 0, or -1 when the cache directory cannot be had.
int CopeWithGetCacheMsgXMLFile(Env* env, _MsgList_*& head);

// Empties |list| and fills it with every message of the cache file at
// |path|. Returns 0, or -1 when the file is missing or holds no element.
int GetOldMsgListCacheData(Env* env, MsgList* list, const std::string& path);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_READER_H_
