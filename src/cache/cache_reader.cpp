#include "cache/cache_reader.h"

#include <tinyxml.h>

#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "cache/cache_damage.h"
#include "cache/cache_document.h"
#include "cache/date_number.h"
#include "cache/msg_list.h"
#include "cache/msg_walk.h"
#include "notice/name_constants.h"
#include "platform/code_page.h"
#include "platform/log.h"

namespace wendle {

std::string* MsgField(MsgItem* item, const std::string& key) {
  if (key == kNameId) return &item->id;
  if (key == kNameTitle) return &item->title;
  if (key == kNameContent) return &item->content;
  if (key == kNameUrl) return &item->url;
  if (key == kNameStartDate) return &item->startDate;
  if (key == kNameEndDate) return &item->endDate;
  return nullptr;
}

namespace {

// A node of the exported list holding |item|'s texts.
_MsgList_* NewExportedNode(const MsgItem& item) {
  _MsgList_* node = NewMsgListNode();
  if (node == nullptr) throw std::bad_alloc();
  bool ok = true;
  node->id = NewMsgListText(item.id, &ok);
  node->title = NewMsgListText(item.title, &ok);
  node->content = NewMsgListText(item.content, &ok);
  node->url = NewMsgListText(item.url, &ok);
  node->startDate = NewMsgListText(item.startDate, &ok);
  node->endDate = NewMsgListText(item.endDate, &ok);
  if (!ok) {
    FreeMsgList(node);
    throw std::bad_alloc();
  }
  return node;
}

// The host's walk: texts converted to the system code page, messages valid
// today appended to the exported list.
class HostMsgReader {
 public:
  HostMsgReader(Env* env, _MsgList_*& head)
      : env_(env), appender_(head), today_(DateNumber(env->Today())) {}

  // The text is converted through buffers kept from field to field; a
  // field's value then trades buffers with the result, so that only the
  // node's own copies are allocated once the first messages are read.
  void Field(MsgItem* item, const std::string& key, std::string_view text) {
    Utf8ToSystemCodePage(env_, text, &scratch_, &wide_scratch_);
    WENDLE_LOG(1, "[RecursionReadXmlEx]key %s value %s.", key.c_str(), scratch_.c_str());
    if (std::string* field = MsgField(item, key)) field->swap(scratch_);
  }

  void GroupEnd(MsgItem* item) {
    if (!IsValidOn(item->id, item->startDate, item->endDate, today_)) {
      WENDLE_LOG(2, "[RecursionReadXmlEx] msg date invalid,not add cache file.");
      return;
    }
    WENDLE_LOG(1, "[RecursionReadXmlEx] msg (id %s) date valid, add cache file.", item->id.c_str());
    appender_.Append(NewExportedNode(*item));
  }

 private:
  Env* const env_;
  std::string scratch_;
  std::u16string wide_scratch_;
  MsgListAppender appender_;
  // Today is taken once per walk, not once per message.
  const int32_t today_;
};

// The merge's walk: the id of every message that has one, as stored.
class MergeMsgReader {
 public:
  explicit MergeMsgReader(MsgIdList* ids) : ids_(ids) {}

  // The text is the walk's zero-terminated Value(), logged as it stands.
  void Field(MsgItem* item, const std::string& key, std::string_view text) {
    WENDLE_LOG(1, "[RecursionReadXml]key %s value %s.", key.c_str(), text.data());
    if (key == kNameId) item->id.assign(text);
  }

  void GroupEnd(MsgItem* item) {
    if (!item->id.empty()) ids_->push_back(std::move(item->id));
  }

 private:
  MsgIdList* const ids_;
};

// An upper bound of the number of messages the merge's read of |doc| gives:
// each one carries an id, which comes from an element "id" whose first child
// is a text. Walked without recursion, as the read walks.
size_t IdElementCount(const TiXmlDocument& doc) {
  size_t count = 0;
  const TiXmlElement* element = doc.FirstChildElement();
  while (element != nullptr) {
    const TiXmlNode* first = element->FirstChild();
    if (first != nullptr && first->ToText() != nullptr && element->ValueStr() == kNameId) ++count;
    if (const TiXmlElement* child = element->FirstChildElement()) {
      element = child;
      continue;
    }
    while (element != nullptr && element->NextSiblingElement() == nullptr) {
      const TiXmlNode* parent = element->Parent();
      element = parent != nullptr ? parent->ToElement() : nullptr;
    }
    if (element != nullptr) element = element->NextSiblingElement();
  }
  return count;
}

// Appends to the list at |head| every message valid today found in the
// group of sibling elements that starts at |element| and below it.
void RecursionReadXmlEx(Env* env, const TiXmlElement* element, _MsgList_*& head) {
  HostMsgReader reader(env, head);
  WalkMsgGroups(element, reader);
}

// Appends to |ids| the id of every message found in the group of sibling
// elements that starts at |element| and below it.
void RecursionReadXml(const TiXmlElement* element, MsgIdList* ids) {
  MergeMsgReader reader(ids);
  WalkMsgGroups(element, reader);
}

}  // namespace

int ParseMsgCacheDataFileEx(Env* env, const std::string& path, _MsgList_*& head,
                            CacheDamageReporter* damage) {
  if (!env->FileExists(path)) return -1;
  std::unique_ptr<XmlFileDocument> file = XmlFileDocument::Create(env, path);
  if (file == nullptr) return -1;
  file->Load();  // whatever was loaded is walked
  if (IsDamagedCache(*file)) {
    // The host gets what was read, the cut notice too; the next request to
    // the notice server asks for the rest.
    LogCacheDamage(*file, "ParseMsgCacheDataFileEx");
    damage->ReportDamage(*file, /*rewrites=*/false, "ParseMsgCacheDataFileEx");
  }
  const TiXmlElement* first = file->doc().FirstChildElement();
  if (first == nullptr) return -1;
  RecursionReadXmlEx(env, first, head);
  return 0;
}

int GetOldMsgListCacheDataEx(Env* env, _MsgList_*& head, const std::string& path,
                             CacheDamageReporter* damage) {
  WENDLE_LOG(1, "[GetOldMsgListCacheDataEx]begin parse cache msg data.");
  int result = ParseMsgCacheDataFileEx(env, path, head, damage);
  if (result != 0) {
    WENDLE_LOG(3, "[GetOldMsgListCacheDataEx]call ParseMsgCacheDataFileEx failed, error %d.",
               result);
  } else {
    int count = 0;
    for (const _MsgList_* node = head; node != nullptr; node = node->next) ++count;
    WENDLE_LOG(1, "[GetOldMsgListCacheDataEx] msglist count, %d.", count);
  }
  return result;
}

int GetOldMsgListCacheData(const TiXmlDocument& doc, MsgIdList* ids) {
  WENDLE_LOG(1, "[GetOldMsgListCacheData]begin.");
  ids->clear();
  const TiXmlElement* first = doc.FirstChildElement();
  if (first == nullptr) {
    // (ParseMsgCacheDataFile is the log's name for the file's load and the
    // lookup of its first element.)
    WENDLE_LOG(3, "[GetOldMsgListCacheData]call ParseMsgCacheDataFile failed, error -1.");
    return -1;
  }
  // The list takes its room at once: grown step by step, its earlier
  // buffers would add half its size again to the process's memory.
  ids->reserve(IdElementCount(doc));
  RecursionReadXml(first, ids);
  WENDLE_LOG(1, "[GetOldMsgListCacheData]old msglist count, %d.", static_cast<int>(ids->size()));
  return 0;
}

}  // namespace wendle
