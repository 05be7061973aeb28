#include "cache/msg_list_checks.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/log.h"

namespace wendle {

bool CheckInvalidMsgListInOldMsgListData(const MsgList& old_list, const MsgIdList& invalid_ids,
                                         MsgIdList* delete_ids) {
  // How many cached messages carry each id.
  std::unordered_map<std::string_view, size_t> carried;
  carried.reserve(old_list.size());
  for (const MsgItem& item : old_list) ++carried[item.id];
  for (const std::string& id : invalid_ids) {
    auto found = carried.find(id);
    if (found == carried.end()) continue;
    delete_ids->insert(delete_ids->end(), found->second, id);
  }
  return !delete_ids->empty();
}

bool CheckNewMsgListInOldMsgListData(const MsgList& old_list, const MsgList& new_list,
                                     MsgList* add_list) {
  std::unordered_set<std::string_view> cached;
  cached.reserve(old_list.size());
  for (const MsgItem& item : old_list) cached.insert(item.id);
  for (const MsgItem& item : new_list) {
    if (cached.count(item.id) != 0) {
      WENDLE_LOG(1, "[CheckNewMsgListInOldMsgListData]new msgid have exist, %s.", item.id.c_str());
    } else {
      add_list->push_back(item);
    }
  }
  return !add_list->empty();
}

}  // namespace wendle
