// The walk over the cache file's elements that both reading chains share
// (RecursionReadXmlEx for the host, RecursionReadXml for the merge).
#ifndef WENDLE_CACHE_MSG_WALK_H_
#define WENDLE_CACHE_MSG_WALK_H_

#include <tinyxml.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notice/msg_item.h"

namespace wendle {

// The field of |item| named |key| ("id", "title", "content", "url",
// "startDate" or "endDate", exactly); null for any other key.
std::string* MsgField(MsgItem* item, const std::string& key);

// Walks the group of sibling elements that starts at |first|, depth first.
// Each group gets an empty MsgItem. For each element of the group, in
// document order: when its first child node is a text node,
//   visitor.Field(&item, element name, text)
// where the text is the node's Value(): up to its first zero byte, which a
// character reference such as "&#x0;" can put inside it.
// then, when it has a child element, the group of its children is walked
// completely before the next sibling. After the group's last element:
//   visitor.GroupEnd(&item)
// which may take the item's texts. The groups deeper down therefore end
// first: on a cache file each "msg" ends as soon as its six fields are read,
// in file order. The walk keeps its own stack rather than recursing, so its
// depth is bounded by memory only; the items of the stack are emptied and
// used again, so the texts of one message reuse the buffers of the one
// before.
template <typename Visitor>
void WalkMsgGroups(const TiXmlElement* first, Visitor& visitor) {
  struct Group {
    const TiXmlElement* next;  // the next element of the group to read
    MsgItem item;
  };
  std::vector<Group> groups;
  size_t depth = 0;  // groups[0, depth) are being walked
  auto open = [&groups, &depth](const TiXmlElement* element) {
    if (depth == groups.size()) {
      groups.push_back(Group{element, MsgItem()});
    } else {
      Group& group = groups[depth];
      group.next = element;
      for (std::string* text : {&group.item.id, &group.item.title, &group.item.content,
                                &group.item.url, &group.item.startDate, &group.item.endDate}) {
        text->clear();
      }
    }
    ++depth;
  };
  open(first);
  while (depth > 0) {
    Group& group = groups[depth - 1];
    const TiXmlElement* element = group.next;
    if (element == nullptr) {
      --depth;
      visitor.GroupEnd(&group.item);
      continue;
    }
    group.next = element->NextSiblingElement();
    const TiXmlNode* child = element->FirstChild();
    if (child != nullptr && child->ToText() != nullptr) {
      visitor.Field(&group.item, element->ValueStr(), std::string_view(child->Value()));
    }
    if (const TiXmlElement* first_child = element->FirstChildElement()) {
      open(first_child);  // may move the groups: |group| is not used after this
    }
  }
}

}  // namespace wendle

#endif  // WENDLE_CACHE_MSG_WALK_H_
