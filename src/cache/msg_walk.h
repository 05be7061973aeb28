// The walk over the cache file's elements that both reading chains share
// (RecursionReadXmlEx for the host, RecursionReadXml for the merge).
#ifndef WENDLE_CACHE_MSG_WALK_H_
#define WENDLE_CACHE_MSG_WALK_H_

#include <tinyxml.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/msg_item.h"

namespace wendle {

// Sets the field of |item| named |key| ("id", "title", "content", "url",
// "startDate" or "endDate", exactly) to |value|; any other key changes nothing.
void SetMsgField(MsgItem* item, const std::string& key, std::string value);

// Walks the group of sibling elements that starts at |first|, depth first.
// Each group gets a fresh MsgItem. For each element of the group, in document
// order: when its first child node is a text node,
//   visitor.Field(&item, element name, text)
// where the text is the node's Value(): up to its first zero byte, which a
// character reference such as "&#x0;" can put inside it.
// then, when it has a child element, the group of its children is walked
// completely before the next sibling. After the group's last element:
//   visitor.GroupEnd(&item)
// The groups deeper down therefore end first: on a cache file each "msg"
// ends as soon as its six fields are read, in file order. The walk keeps its
// own stack rather than recursing, so its depth is bounded by memory only.
template <typename Visitor>
void WalkMsgGroups(const TiXmlElement* first, Visitor& visitor) {
  struct Group {
    const TiXmlElement* next;  // the next element of the group to read
    MsgItem item;
  };
  std::vector<Group> groups;
  groups.push_back(Group{first, MsgItem()});
  while (!groups.empty()) {
    Group& group = groups.back();
    const TiXmlElement* element = group.next;
    if (element == nullptr) {
      MsgItem item = std::move(group.item);
      groups.pop_back();
      visitor.GroupEnd(&item);
      continue;
    }
    group.next = element->NextSiblingElement();
    const TiXmlNode* child = element->FirstChild();
    if (child != nullptr && child->ToText() != nullptr) {
      visitor.Field(&group.item, element->ValueStr(), std::string_view(child->Value()));
    }
    if (const TiXmlElement* first_child = element->FirstChildElement()) {
      groups.push_back(Group{first_child, MsgItem()});  // |group| is not used after this
    }
  }
}

}  // namespace wendle

#endif  // WENDLE_CACHE_MSG_WALK_H_
