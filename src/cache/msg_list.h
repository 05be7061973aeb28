// The exported message list: nodes and texts in heap blocks of their own,
// made here and freed by ReleaseMsgContentMemory.
#ifndef WENDLE_CACHE_MSG_LIST_H_
#define WENDLE_CACHE_MSG_LIST_H_

#include <string>

#include "WendleBusiness.h"

namespace wendle {

// A node with every field null, or null when memory is exhausted.
_MsgList_* NewMsgListNode();

// A zero-terminated copy of |text| in a block of length plus one bytes; null
// for an empty text. |*ok| turns false when memory is exhausted.
char* NewMsgListText(const std::string& text, bool* ok);

// Frees every node from |head| on, and the texts that are not null.
void FreeMsgList(_MsgList_* head) noexcept;

// Appends nodes at the tail of the list at |head|: the first node appended to
// an empty list becomes its head, every other one is linked behind the node
// whose next pointer is null. Remembers the tail, so appending n nodes costs n.
class MsgListAppender {
 public:
  explicit MsgListAppender(_MsgList_*& head);
  void Append(_MsgList_* node);

 private:
  _MsgList_*& head_;
  _MsgList_* tail_;
};

}  // namespace wendle

#endif  // WENDLE_CACHE_MSG_LIST_H_
