#include "cache/cache_reader.h"

#include <tinyxml.h>

#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "cache/cache_damage.h"
#include "cache/cache_directory.h"
#include "cache/cache_document.h"
#include "cache/cache_file.h"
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

void SetMsgField(MsgItem* item, const std::string& key, std::string value) {
  if (std::string* field = MsgField(item, key)) *field = std::move(value);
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

  // The text is converted into a buffer kept from field to field; a field's
  // value then trades buffers with it, so that only the node's own copies
  // are allocated once the first messages are read.
  void Field(MsgItem* item, const std::string& key, std::string_view text) {
    Utf8ToSystemCodePage(env_, text, &scratch_);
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
  MsgListAppender appender_;
  // Today is taken once per walk, not once per message.
  const int32_t today_;
};

// The merge's walk: every message with an id, texts as stored.
class MergeMsgReader {
 public:
  MergeMsgReader(MsgList* list, MergeFields fields) : list_(list), fields_(fields) {}

  // The text is the walk's zero-terminated Value(), logged as it stands.
  void Field(MsgItem* item, const std::string& key, std::string_view text) {
    WENDLE_LOG(1, "[RecursionReadXml]key %s value %s.", key.c_str(), text.data());
    if (fields_ == MergeFields::kIdsOnly && key != kNameId) return;
    if (std::string* field = MsgField(item, key)) field->assign(text);
  }

  void GroupEnd(MsgItem* item) {
    if (!item->id.empty()) list_->push_back(std::move(*item));
  }

 private:
  MsgList* const list_;
  const MergeFields fields_;
};

// Steps 1 to 6 shared by ParseMsgCacheDataFileEx and ParseMsgCacheDataFile;
// |damaged| is called with the loaded file when it is damaged.
template <typename Damaged, typename Walk>
int ParseCacheDataFile(Env* env, const std::string& path, Damaged&& damaged, Walk&& walk) {
  if (!env->FileExists(path)) return -1;
  std::unique_ptr<XmlFileDocument> file = XmlFileDocument::Create(env, path);
  if (file == nullptr) return -1;
  file->Load();  // whatever was loaded is walked
  if (IsDamagedCache(*file)) damaged(file.get());
  const TiXmlElement* first = file->doc().FirstChildElement();
  if (first == nullptr) return -1;
  walk(first);
  return 0;
}

}  // namespace

void RecursionReadXmlEx(Env* env, const TiXmlElement* element, _MsgList_*& head) {
  HostMsgReader reader(env, head);
  WalkMsgGroups(element, reader);
}

void RecursionReadXml(const TiXmlElement* element, MsgList* list, MergeFields fields) {
  MergeMsgReader reader(list, fields);
  WalkMsgGroups(element, reader);
}

int ParseMsgCacheDataFileEx(Env* env, const std::string& path, _MsgList_*& head) {
  // The host gets what was read, the cut notice too; the next request to
  // the notice server asks for the rest.
  auto damaged = [env](XmlFileDocument* file) {
    LogCacheDamage(*file, "ParseMsgCacheDataFileEx");
    AskAgainForEveryNotice(env, *file, /*rewrites=*/false, "ParseMsgCacheDataFileEx");
  };
  return ParseCacheDataFile(env, path, damaged, [&](const TiXmlElement* first) {
    RecursionReadXmlEx(env, first, head);
  });
}

int ParseMsgCacheDataFile(Env* env, const std::string& path, MsgList* list, MergeFields fields) {
  // As the merge reads a damaged file: without the notice the damage cut short.
  auto damaged = [](XmlFileDocument* file) {
    LogCacheDamage(*file, "ParseMsgCacheDataFile");
    DropUnfinishedNotice(file, "ParseMsgCacheDataFile");
  };
  return ParseCacheDataFile(env, path, damaged, [&](const TiXmlElement* first) {
    RecursionReadXml(first, list, fields);
  });
}

int GetOldMsgListCacheDataEx(Env* env, _MsgList_*& head, const std::string& path) {
  WENDLE_LOG(1, "[GetOldMsgListCacheDataEx]begin parse cache msg data.");
  int result = ParseMsgCacheDataFileEx(env, path, head);
  if (result != 0) {
    WENDLE_LOG(3, "[GetOldMsgListCacheDataEx]call ParseMsgCacheDataFileEx failed, error %d.", result);
  } else {
    int count = 0;
    for (const _MsgList_* node = head; node != nullptr; node = node->next) ++count;
    WENDLE_LOG(1, "[GetOldMsgListCacheDataEx] msglist count, %d.", count);
  }
  return result;
}

int CopeWithGetCacheMsgXMLFile(Env* env, _MsgList_*& head) {
  std::string failure;
  std::string dir = GetMsgCacheFileDirectory(env, &failure);
  if (dir.empty()) {
    WENDLE_LOG(3, "[CopeWithGetCacheMsgXMLFile]GetMsgCacheFileDirectory failed.");
    WENDLE_LOG(3, "[GetMsgCacheFileDirectory]%s.", failure.c_str());
    return -1;
  }
  std::string path = CacheDataFilePath(dir);
  WENDLE_LOG(1, "[CopeWithGetCacheMsgXMLFile]cache xml file,%s.", path.c_str());
  GetOldMsgListCacheDataEx(env, head, path);  // no cache file still gives 0
  return 0;
}

namespace {

// GetOldMsgListCacheData's lines around |read|, which fills |list| and
// gives ParseMsgCacheDataFile's result.
template <typename Read>
int LoggedOldListRead(MsgList* list, Read&& read) {
  WENDLE_LOG(1, "[GetOldMsgListCacheData]begin.");
  list->clear();
  int result = read();
  if (result != 0) {
    WENDLE_LOG(3, "[GetOldMsgListCacheData]call ParseMsgCacheDataFile failed, error %d.", result);
  } else {
    WENDLE_LOG(1, "[GetOldMsgListCacheData]old msglist count, %d.", static_cast<int>(list->size()));
  }
  return result;
}

}  // namespace

int GetOldMsgListCacheData(Env* env, MsgList* list, const std::string& path,
                           MergeFields fields) {
  return LoggedOldListRead(list, [&] { return ParseMsgCacheDataFile(env, path, list, fields); });
}

int GetOldMsgListFromDocument(const TiXmlDocument* doc, MsgList* list, MergeFields fields) {
  return LoggedOldListRead(list, [&] {
    const TiXmlElement* first = doc != nullptr ? doc->FirstChildElement() : nullptr;
    if (first == nullptr) return -1;
    RecursionReadXml(first, list, fields);
    return 0;
  });
}

}  // namespace wendle
