// One message as the library holds it in memory, and the lists built of it.
#ifndef WENDLE_NOTICE_MSG_ITEM_H_
#define WENDLE_NOTICE_MSG_ITEM_H_

#include <string>
#include <vector>

namespace wendle {

// Six byte strings, UTF-8 as the notice server sent them; an absent value is
// empty. Two messages are the same message when their ids are equal.
struct MsgItem {
  std::string id;
  std::string title;
  std::string content;
  std::string url;
  std::string startDate;
  std::string endDate;
};

// Messages in the order of their "msg" elements.
using MsgList = std::vector<MsgItem>;
// Message identifiers in the order given.
using MsgIdList = std::vector<std::string>;

}  // namespace wendle

#endif  // WENDLE_NOTICE_MSG_ITEM_H_
