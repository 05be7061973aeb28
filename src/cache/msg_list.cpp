#include "cache/msg_list.h"

#include <cstdlib>
#include <cstring>

namespace wendle {

_MsgList_* NewMsgListNode() {
  return static_cast<_MsgList_*>(std::calloc(1, sizeof(_MsgList_)));
}

char* NewMsgListText(const std::string& text, bool* ok) {
  if (text.empty()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void FreeMsgList(_MsgList_* head) noexcept {
  while (head != nullptr) {
    _MsgList_* next = head->next;
    std::free(head->id);
    std::free(head->title);
    std::free(head->content);
    std::free(head->url);
    std::free(head->startDate);
    std::free(head->endDate);
    std::free(head);
    head = next;
  }
}

MsgListAppender::MsgListAppender(_MsgList_*& head) : head_(head), tail_(head) {
  while (tail_ != nullptr && tail_->next != nullptr) tail_ = tail_->next;
}

void MsgListAppender::Append(_MsgList_* node) {
  if (tail_ == nullptr) {
    head_ = node;
  } else {
    tail_->next = node;
  }
  tail_ = node;
  while (tail_->next != nullptr) tail_ = tail_->next;
}

}  // namespace wendle
