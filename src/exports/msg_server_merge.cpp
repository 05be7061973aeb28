// Merging a notice-server reply into the cache file: the reply is verified
// and parsed first; the messages it declares invalid are removed, then its
// messages whose ids are not cached yet are appended.
#include "exports/msg_server_merge.h"

#include <tinyxml.h>

#include <memory>
#include <utility>

#include "cache/cache_damage.h"
#include "cache/cache_delete.h"
#include "cache/cache_directory.h"
#include "cache/cache_document.h"
#include "cache/cache_file.h"
#include "cache/cache_reader.h"
#include "cache/cache_writer.h"
#include "cache/msg_list_checks.h"
#include "notice/name_constants.h"
#include "platform/log.h"
#include "platform/rewrite_lock.h"
#include "server/msg_server_reply.h"

namespace wendle {
namespace {

// The cache file as the merge reads it, loaded once.
struct LoadedCache {
  std::unique_ptr<XmlFileDocument> file;
  // The file exists but its bytes could not be read.
  bool unreadable = false;
};

// An upper bound of the number of messages the read of |doc| gives: each
// one carries an id, which comes from an element "id" whose first child is
// a text. Walked without recursion, as the read walks.
size_t IdElementCount(const TiXmlDocument& doc) {
  size_t count = 0;
  const TiXmlElement* element = doc.FirstChildElement();
  while (element != nullptr) {
    const TiXmlNode* first = element->FirstChild();
    if (first != nullptr && first->ToText() != nullptr && element->ValueStr() == "id") ++count;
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

// Reads the ids of the old list from the loaded cache; false when the file holds
// messages the read missed: it exists but could not be read, and merging
// against an empty list would leave invalid messages and add cached ones
// again. A missing file, or one without any element (empty, damaged),
// gives the empty list. The merge compares ids only: the other texts of the
// cached messages are not kept, which spares a copy of every cached text.
bool ReadOldList(const LoadedCache& cache, MsgIdList* ids) {
  // The read's list takes its room at once: grown step by step, its earlier
  // buffers would add half its size again to the process's memory.
  MsgList list;
  list.reserve(IdElementCount(cache.file->doc()));
  if (GetOldMsgListFromDocument(&cache.file->doc(), &list, MergeFields::kIdsOnly) != 0 &&
      cache.unreadable) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]%s cache file cannot be read.",
               cache.file->path().c_str());
    return false;
  }
  // Only the ids are kept while the reply is verified and parsed: a list of
  // whole messages, their other texts empty, would take six times the room.
  ids->clear();
  ids->reserve(list.size());
  for (MsgItem& item : list) ids->push_back(std::move(item.id));
  return true;
}

}  // namespace

int CopeWithMsgContentFromMsgServer(Env* env, std::string reply, std::string* server_time,
                                    bool every_notice) {
  std::string failure;
  std::string dir = GetMsgCacheFileDirectory(env, &failure);
  if (dir.empty()) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]GetMsgCacheFileDirectory failed.");
    WENDLE_LOG(3, "[GetMsgCacheFileDirectory]%s.", failure.c_str());
    return -1;
  }
  dir = WithTrailingSeparator(dir);
  const std::string path = CacheDataFilePath(dir);
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]CacheXMLFile %s.", path.c_str());

  // From the read of the old list to the write, the merge is one
  // read-change-write of the cache file: no other call changes the file in
  // between, so neither a deletion nor an addition of another call is lost.
  std::unique_ptr<FileLock> lock = LockForRewrite(env, path, "CopeWithMsgContentFromMsgServer");
  if (lock == nullptr) return -1;

  // The file is loaded once; the deletion and the addition change that one
  // document, and the file is written once at the end. Where a step would
  // have saved the file and the next one loaded it again, the document is
  // staged: replaced by what that load would have read.
  LoadedCache cache;
  cache.file = XmlFileDocument::Create(env, path);
  if (cache.file == nullptr) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]%s cache file cannot be read.", path.c_str());
    return -1;
  }
  // A missing file loads as an empty document, as one that holds nothing.
  if (!cache.file->Load()) cache.unreadable = cache.file->unreadable();
  // A damaged file is merged as far as it was read, without the notice the
  // damage cut short, which the server sends whole again.
  const bool damaged = IsDamagedCache(*cache.file);
  if (damaged) {
    LogCacheDamage(*cache.file, "CopeWithMsgContentFromMsgServer");
    DropUnfinishedNotice(cache.file.get(), "CopeWithMsgContentFromMsgServer");
  }

  // Without a cache file (or with one that holds nothing) the old list is
  // simply empty.
  MsgIdList old_ids;
  if (!ReadOldList(cache, &old_ids)) return -1;

  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]Decrypt data returned from msg server .");
  MsgList new_msgs;
  MsgIdList invalid_ids;
  const int decrypted = DecryptRetMsgData(env, &new_msgs, &invalid_ids, dir, reply, server_time);
  // The reply is read whole: its memory is given back before the merge.
  std::string().swap(reply);
  if (decrypted != 0) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]decrypt msg content returned failed");
    return -1;
  }
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]decrypt msg content returned ok.");
  // What the damage took is asked for at the next request before a rewrite
  // hides the damage, unless this reply holds every notice; a refused reply
  // changes nothing, so the next call finds the damage again.
  if (damaged && !every_notice &&
      !AskAgainForEveryNotice(env, *cache.file, /*rewrites=*/true,
                              "CopeWithMsgContentFromMsgServer")) {
    return -1;
  }
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgidlist ....");
  for (const std::string& id : invalid_ids) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgid, %s.", id.c_str());
  }

  // Deletions come first, so that the duplicate test below sees the file as
  // it is after them.
  bool deletion_staged = false;
  MsgIdList delete_ids;
  if (CheckInvalidMsgListInOldMsgIds(old_ids, invalid_ids, &delete_ids)) {
    WENDLE_LOG(2, "[CopeWithMsgContentFromMsgServer]exist invalid msg in old msglist data.");
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]need delete msgidlist.");
    for (const std::string& id : delete_ids) {
      WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]delete msgid, %s.", id.c_str());
    }
    // Messages were found, so the file exists and was read.
    int staged = StageInvalidDeletion(cache.file.get(), delete_ids);
    if (staged < 0) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]delete invalid msg from cache data failed.");
      return -1;
    }
    deletion_staged = staged > 0;
    if (!ReadOldList(cache, &old_ids)) return -1;
  }

  MsgList add_msgs;
  bool any_new = CheckNewMsgListInOldMsgIds(old_ids, new_msgs, &add_msgs);
  // Both lists are done with: their memory is given back before the
  // messages are added to the document.
  MsgIdList().swap(old_ids);
  MsgList().swap(new_msgs);
  if (any_new) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data.");
    if (AppendNewMsgListToLoadedFile(cache.file.get(), add_msgs) != 0) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data failed.");
      return -1;
    }
  }

  // The one write; a failed write leaves the file as the merge found it,
  // logged as the failure of the first rewrite the merge stands for. A
  // damaged file that holds a "res" is rewritten also when the reply changes
  // nothing, so that the damage is met once (one without "res" holds nothing
  // to write back; the first notice added gives it the skeleton).
  if (!any_new) {
    if (deletion_staged) {
      if (!SaveStagedDeletion(cache.file.get(), /*with_later_changes=*/false)) {
        WENDLE_LOG(3,
                   "[CopeWithMsgContentFromMsgServer]delete invalid msg from cache data failed.");
        return -1;
      }
    } else if (damaged && cache.file->doc().FirstChildElement(kNameRes.c_str()) != nullptr) {
      std::string error;
      if (!cache.file->Save(&error)) {
        WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]damaged cache file %s not rewritten, %s.",
                   path.c_str(), error.c_str());
        return -1;
      }
    }
    return 0;
  }
  if (deletion_staged) {
    if (!SaveStagedDeletion(cache.file.get(), /*with_later_changes=*/true)) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]delete invalid msg from cache data failed.");
      return -1;
    }
  } else if (!SaveAppendedMsgList(cache.file.get())) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data failed.");
    return -1;
  }
  return 0;
}

}  // namespace wendle
