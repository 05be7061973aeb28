// The merge's bookkeeping: which cached messages the server declared
// invalid, and which of its messages are new. Ids are compared byte for
// byte; both checks take time linear in the sizes of the lists.
#ifndef WENDLE_CACHE_MSG_LIST_CHECKS_H_
#define WENDLE_CACHE_MSG_LIST_CHECKS_H_

#include "notice/msg_item.h"

namespace wendle {

// For each id of |invalid_ids| in order, appends it to |delete_ids| once for
// every message of |old_list| that carries it (not at all when none does).
// Returns whether |delete_ids| holds at least one id afterwards.
bool CheckInvalidMsgListInOldMsgListData(const MsgList& old_list, const MsgIdList& invalid_ids,
                                         MsgIdList* delete_ids);

// Appends to |add_list|, in order, each message of |new_list| whose id no
// message of |old_list| carries; each one left out is logged with
// "[CheckNewMsgListInOldMsgListData]new msgid have exist, %s.". New messages
// are not compared with each other. Returns whether |add_list| holds at
// least one message afterwards.
bool CheckNewMsgListInOldMsgListData(const MsgList& old_list, const MsgList& new_list,
                                     MsgList* add_list);

// The same checks against the ids of the old list alone, in its order: the
// same results and log lines.
bool CheckInvalidMsgListInOldMsgIds(const MsgIdList& old_ids, const MsgIdList& invalid_ids,
                                    MsgIdList* delete_ids);
bool CheckNewMsgListInOldMsgIds(const MsgIdList& old_ids, const MsgList& new_list,
                                MsgList* add_list);

}  // namespace wendle

#endif  // WENDLE_CACHE_MSG_LIST_CHECKS_H_
