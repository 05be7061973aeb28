#include "cache/msg_list_checks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace wendle {
namespace {

// How many messages of a list carry each id: an open-addressing table over
// the list's own id texts, built in one pass. A flat table keeps a cache of
// 100,000 messages to one allocation rather than one per id.
class IdCounts {
 public:
  explicit IdCounts(const MsgIdList& ids) {
    Reserve(ids.size());
    for (const std::string& id : ids) Add(id);
  }

  size_t Count(std::string_view id) const { return counts_[FindSlot(id)]; }

 private:
  void Reserve(size_t size) {
    size_t slots = 16;
    while (slots < 2 * size) slots *= 2;
    mask_ = slots - 1;
    ids_.resize(slots);
    counts_.resize(slots, 0);
  }
  void Add(std::string_view id) {
    size_t slot = FindSlot(id);
    ids_[slot] = id;
    ++counts_[slot];
  }

  // The slot that holds |id|, or the free slot where it would go; the table
  // is at most half full, so there always is one.
  size_t FindSlot(std::string_view id) const {
    size_t slot = std::hash<std::string_view>()(id) & mask_;
    while (counts_[slot] != 0 && ids_[slot] != id) slot = (slot + 1) & mask_;
    return slot;
  }

  size_t mask_;
  std::vector<std::string_view> ids_;
  std::vector<uint32_t> counts_;
};

bool CheckInvalid(const IdCounts& carried, const MsgIdList& invalid_ids, MsgIdList* delete_ids) {
  for (const std::string& id : invalid_ids) {
    delete_ids->insert(delete_ids->end(), carried.Count(id), id);
  }
  return !delete_ids->empty();
}

bool CheckNew(const IdCounts& cached, const MsgList& new_list, MsgList* add_list) {
  for (const MsgItem& item : new_list) {
    if (cached.Count(item.id) != 0) {
      WENDLE_LOG(1, "[CheckNewMsgListInOldMsgListData]new msgid have exist, %s.", item.id.c_str());
    } else {
      add_list->push_back(item);
    }
  }
  return !add_list->empty();
}

}  // namespace

bool CheckInvalidMsgListInOldMsgListData(const MsgIdList& old_ids, const MsgIdList& invalid_ids,
                                         MsgIdList* delete_ids) {
  return CheckInvalid(IdCounts(old_ids), invalid_ids, delete_ids);
}

bool CheckNewMsgListInOldMsgListData(const MsgIdList& old_ids, const MsgList& new_list,
                                     MsgList* add_list) {
  return CheckNew(IdCounts(old_ids), new_list, add_list);
}

}  // namespace wendle
