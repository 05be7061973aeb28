// Reading the cache file: for the host (messages valid today, in the system
// code page) and for the merge (the id of every message, as stored).
#ifndef WENDLE_CACHE_CACHE_READER_H_
#define WENDLE_CACHE_CACHE_READER_H_

#include <string>

#include "WendleBusiness.h"
#include "notice/msg_item.h"
#include "platform/env.h"

class TiXmlDocument;

namespace wendle {

class CacheDamageReporter;

// Appends the messages of the cache file at |path| that are valid today to
// the list at |head|, in file order, each text converted to the system code
// page. Returns the result of ParseMsgCacheDataFileEx.
int GetOldMsgListCacheDataEx(Env* env, _MsgList_*& head, const std::string& path,
                             CacheDamageReporter* damage);

// Loads the file at |path| and walks it from its first element
// (RecursionReadXmlEx): every message valid today (Env::Today) found in the
// group of sibling elements that starts there and below it is appended to
// the list at |head|, its nodes and texts made by cache/msg_list.h
// (std::bad_alloc when memory is exhausted; no node of the failed message
// is left behind). Returns 0, or -1 when the file does not exist, no
// document can be created or the document has no element. A file that loads
// only in part is walked as far as it was loaded: its damage is logged at
// level 3 and reported to |damage| (the file is not rewritten), so that the
// next request to the notice server asks for every notice (cache_damage.h).
int ParseMsgCacheDataFileEx(Env* env, const std::string& path, _MsgList_*& head,
                            CacheDamageReporter* damage);

// The merge's read of the cache file loaded into |doc|: empties |ids| and
// fills it with the id of every message of the file, expired or not, in file
// order, as stored, walking from its first element (RecursionReadXml). The
// merge compares ids alone, so the other texts are logged as they are read
// but not kept. Returns 0, or -1 when |doc| has no element (no cache file,
// or one that is empty or could not be read).
int GetOldMsgListCacheData(const TiXmlDocument& doc, MsgIdList* ids);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_READER_H_
