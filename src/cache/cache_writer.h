// Appending messages to the cache file.
#ifndef WENDLE_CACHE_CACHE_WRITER_H_
#define WENDLE_CACHE_CACHE_WRITER_H_

#include <string>

#include "notice/msg_item.h"

class TiXmlElement;

namespace wendle {

class XmlFileDocument;

// Appends every message of |list|, in list order, to the "msglist" of the
// cache file loaded into |file|, after the messages already there; ids are
// not compared. "res" and "msglist" are elements: a comment or text of that
// word is passed over. A document without a top-level "res" element (the
// file missing, empty, unreadable or holding something else) first gets,
// after whatever it holds, the declaration and "res" with an empty
// "msglist", staged (XmlFileDocument::Stage: printed with the guards of a
// save and read back) so that the messages go into the file as it will be
// on disk; a "res" without "msglist" gets one. The caller writes the file
// (SaveAppendedMsgList). Returns 0; -1 when the skeleton's stage fails
// (logged at level 3 with the file and the reason) or the document still
// has no "res" after it (it is not built twice). An empty list returns 0 at
// once and leaves the document as it is. A damaged file's handling is the
// caller's (cache_damage.h).
int AddNewMsgListToCacheDataFile(XmlFileDocument* file, const MsgList& list);

// Saves |file| after AddNewMsgListToCacheDataFile (atomically, a damaged
// file kept aside first, see XmlFileDocument::Save); a failure is logged at
// level 3 with the file and the reason, the file then as it was. Returns
// whether the file was replaced. REQUIRES: the caller holds the file's
// rewrite lock when other callers may change the file (see
// platform/rewrite_lock.h).
bool SaveAppendedMsgList(XmlFileDocument* file);

// Appends to the empty "msg" element |msg| the elements "id", "title",
// "content", "url", "startDate" and "endDate", in this order, each holding
// one text node with the field of |item| of that name, written so that the
// file gives it back with the same bytes (NewCacheText). Returns 0.
int InsertOneNewMsgNodeData(const MsgItem& item, TiXmlElement* msg);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_WRITER_H_
