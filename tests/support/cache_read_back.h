// Every notice of a cache file with all its texts, for tests that check what
// a call left in the file: the file loaded as the library loads it (a
// damaged one without the notice its damage cut short, as a rewrite leaves
// it) and walked by the library's own walk over the cache's elements
// (WalkMsgGroups), each group with a non-empty "id" one notice, in file
// order, its texts as stored. Only the drop of a cut notice is logged (under
// "ReadCachedNotices"). Header-only; the program links wendle_core.
#ifndef WENDLE_TESTS_SUPPORT_CACHE_READ_BACK_H_
#define WENDLE_TESTS_SUPPORT_CACHE_READ_BACK_H_

#include <tinyxml.h>

#include <string>
#include <string_view>

#include "cache/cache_damage.h"
#include "cache/cache_document.h"
#include "cache/msg_walk.h"
#include "notice/msg_item.h"
#include "platform/env.h"

namespace wendle::test {

inline MsgList ReadCachedNotices(Env* env, const std::string& path) {
  XmlFileDocument file(env, path);
  file.Load();
  if (IsDamagedCache(file)) DropUnfinishedNotice(&file, "ReadCachedNotices");
  struct Reader {
    MsgList* list;
    void Field(MsgItem* item, const std::string& key, std::string_view text) {
      if (std::string* field = MsgField(item, key)) field->assign(text);
    }
    void GroupEnd(MsgItem* item) {
      if (!item->id.empty()) list->push_back(*item);
    }
  };
  MsgList list;
  if (const TiXmlElement* first = file.doc().FirstChildElement()) {
    Reader reader{&list};
    WalkMsgGroups(first, reader);
  }
  return list;
}

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_CACHE_READ_BACK_H_
