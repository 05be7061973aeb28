// Removing messages from the cache file.
#ifndef WENDLE_CACHE_CACHE_DELETE_H_
#define WENDLE_CACHE_CACHE_DELETE_H_

#include <string>

#include "notice/msg_item.h"
#include "platform/env.h"

namespace wendle {

class CacheDamageReporter;
class XmlFileDocument;

// Removes every message whose id is in |ids| from the cache file at |path|.
// Returns 0 when the file was rewritten (or needed no rewrite), -1 when it
// does not exist, cannot be read, or could not be replaced (logged at level
// 3 with the file and the reason; the file is then as it was). A damaged
// file (cache_damage.h) is searched as far as it was read, without the
// notice the damage cut short, and the damage is reported to |damage| before
// the file is rewritten (-1 when it cannot be recorded, the file left as it
// was).
// REQUIRES: the caller holds the file's rewrite lock when other callers may
// change the file (see platform/rewrite_lock.h).
//
// Each "msg" child of the top-level "res" element's "msglist" element (a
// comment or text of either word is passed over) that carries a listed
// id is removed and logged under the first listed id it carries; the log
// lines follow the order of |ids|, then the file's order. The file is
// rewritten (atomically, a damaged file kept aside first) whenever it has
// "res" and "msglist", also when nothing matched; an empty |ids| returns 0
// without touching it. The work grows linearly with the file and the list.
int DeleteInvaldInMsgCacheDataFile(Env* env, const MsgIdList& ids, const std::string& path,
                                   CacheDamageReporter* damage);

// DeleteInvaldInMsgCacheDataFile's work on |file|, loaded from the cache
// file (the checks of its existence and readability, and the handling of a
// damaged file, are the caller's): the same removals and lines, the rewrite
// staged (XmlFileDocument::Stage) in place of written; a failed stage is
// logged as a failed rewrite. Returns 1 when the rewrite was staged, 0 when
// there was none to do (no ids, no "res" or no "msglist"), -1 when the stage
// failed.
int StageInvalidDeletion(XmlFileDocument* file, const MsgIdList& ids);

// Writes the rewrite staged by StageInvalidDeletion (SaveStaged), or, when
// |with_later_changes|, saves the document as it now is (Save), the
// deletion together with what was changed since; a failure is logged as
// DeleteInvaldInMsgCacheDataFile logs it. Returns whether the file was
// replaced.
bool SaveStagedDeletion(XmlFileDocument* file, bool with_later_changes);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_DELETE_H_
