// The merge's bookkeeping: which cached messages the server declared
// invalid, and which of its messages are new. Ids are compared byte for
// byte; both checks take time linear in the sizes of the lists.
#ifndef WENDLE_CACHE_MSG_LIST_CHECKS_H_
#define WENDLE_CACHE_MSG_LIST_CHECKS_H_

#include "notice/msg_item.h"

namespace wendle {

// For each id of |invalid_ids| in order, appends it to |delete_ids| once for
// every cached message that carries it (|old_ids| holds their ids in file
// order), not at all when none does. Returns whether |delete_ids| holds at
// least one id afterwards.
bool CheckInvalidMsgListInOldMsgListData(const MsgIdList& old_ids, const MsgIdList& invalid_ids,
                                         MsgIdList* delete_ids);

// Appends to |add_list|, in order, each message of |new_list| whose id no
// cached message carries; each one left out is logged with
// "[CheckNewMsgListInOldMsgListData]new msgid have exist, %s.". New messages
// are not compared with each other. Returns whether |add_list| holds at
// least one message afterwards.
bool CheckNewMsgListInOldMsgListData(const MsgIdList& old_ids, const MsgList& new_list,
                                     MsgList* add_list);

}  // namespace wendle

#endif  // WENDLE_CACHE_MSG_LIST_CHECKS_H_
