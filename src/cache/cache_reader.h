// Reading the cache file: for the host (messages valid today, in the system
// code page) and for the merge (every message, UTF-8 as stored).
#ifndef WENDLE_CACHE_CACHE_READER_H_
#define WENDLE_CACHE_CACHE_READER_H_

#include <string>

#include "WendleBusiness.h"
#include "notice/msg_item.h"
#include "platform/env.h"

class TiXmlDocument;
class TiXmlElement;

namespace wendle {

// Appends the messages valid today to the list at |head| (null on entry).
// Returns 0, or -1 when the cache directory cannot be had.
int CopeWithGetCacheMsgXMLFile(Env* env, _MsgList_*& head);

// Appends the messages of the cache file at |path| that are valid today to
// the list at |head|, in file order, each text converted to the system code
// page. Returns the result of ParseMsgCacheDataFileEx.
int GetOldMsgListCacheDataEx(Env* env, _MsgList_*& head, const std::string& path);

// Loads the file at |path| and walks it from its first element with
// RecursionReadXmlEx. Returns 0, or -1 when the file does not exist, no
// document can be created or the document has no element. A file that loads
// only in part is walked as far as it was loaded; its damage is logged at
// level 3 and the next request to the notice server asks for every notice
// (cache_damage.h).
int ParseMsgCacheDataFileEx(Env* env, const std::string& path, _MsgList_*& head);

// Appends to the list at |head| every message valid today (Env::Today) found
// in the group of sibling elements that starts at |element| and below it.
// Nodes and texts are made by cache/msg_list.h; std::bad_alloc when memory
// is exhausted (no node of the failed message is left behind).
void RecursionReadXmlEx(Env* env, const TiXmlElement* element, _MsgList_*& head);

// Which texts of the messages the merge's reader keeps: all of them, or the
// ids alone (the other fields left empty), which is all the merge compares.
// The walk and its log lines are the same either way.
enum class MergeFields { kAll, kIdsOnly };

// Empties |list| and fills it with every message of the cache file at
// |path|. Returns 0, or -1 when the file is missing or holds no element.
int GetOldMsgListCacheData(Env* env, MsgList* list, const std::string& path,
                           MergeFields fields = MergeFields::kAll);

// As GetOldMsgListCacheData on a cache file already loaded into |doc| (null
// when there is no cache file): the same walk, log lines and result.
int GetOldMsgListFromDocument(const TiXmlDocument* doc, MsgList* list,
                              MergeFields fields = MergeFields::kAll);

// As ParseMsgCacheDataFileEx, walking with RecursionReadXml into |list|; a
// damaged file is read as the merge reads it: its damage logged, without the
// notice the damage cut short (DropUnfinishedNotice), and nothing recorded.
int ParseMsgCacheDataFile(Env* env, const std::string& path, MsgList* list,
                          MergeFields fields = MergeFields::kAll);

// Appends to |list| every message with an id found in the group of sibling
// elements that starts at |element| and below it, texts as stored.
void RecursionReadXml(const TiXmlElement* element, MsgList* list,
                      MergeFields fields = MergeFields::kAll);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_READER_H_
