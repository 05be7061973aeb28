// Appending messages to the cache file.
#ifndef WENDLE_CACHE_CACHE_WRITER_H_
#define WENDLE_CACHE_CACHE_WRITER_H_

#include <string>

#include "notice/msg_item.h"
#include "platform/env.h"

class TiXmlElement;

namespace wendle {

class XmlFileDocument;

// Appends every message of |list|, in list order, to the "msglist" of the
// cache file at |path|, after the messages already there; ids are not
// compared. "res" and "msglist" are elements: a comment or text of that
// word is passed over. A file without a top-level "res" element (missing,
// empty, unreadable or holding something else) first gets, after whatever it held, the
// declaration and "res" with an empty "msglist"; a "res" without "msglist"
// gets one. Every rewrite is atomic, and a damaged file is kept aside first
// (see XmlFileDocument::Save); a notice the damage cut short is not written
// back, and the next request to the notice server is made to ask for every
// notice first (cache_damage.h). Returns 0 when the file was replaced; -1 when
// no document can be created, when a save fails (logged at level 3 with the
// file and the reason; the file is then as it was, or holds the skeleton
// alone when only the second save failed) or when the file still has no
// "res" after the skeleton was saved, or when the damage could not be
// recorded (the file then as it was). An empty list returns 0 at once and
// leaves the file as it is. REQUIRES: the caller holds the file's rewrite
// lock when other callers may change the file (see platform/rewrite_lock.h).
int AddNewMsgListToCacheDataFile(Env* env, const std::string& path, const MsgList& list);

// AddNewMsgListToCacheDataFile's work on |file|, loaded from the cache file
// as that function loads it (a damaged file's handling is the caller's), up
// to its last save, which is left to
// SaveAppendedMsgList: the same lines and the same document, the skeleton's
// save and load staged (XmlFileDocument::Stage) rather than written, a failed
// stage logged as a failed save. Returns 0, or -1 where that function fails
// before its last save.
int AppendNewMsgListToLoadedFile(XmlFileDocument* file, const MsgList& list);

// The last save of AddNewMsgListToCacheDataFile: saves |file|, a failure
// logged as that function logs it. Returns whether the file was replaced.
bool SaveAppendedMsgList(XmlFileDocument* file);

// Appends to the empty "msg" element |msg| the elements "id", "title",
// "content", "url", "startDate" and "endDate", in this order, each holding
// one text node with the field of |item| of that name, written so that the
// file gives it back with the same bytes (NewCacheText). Returns 0.
int InsertOneNewMsgNodeData(const MsgItem& item, TiXmlElement* msg);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_WRITER_H_
