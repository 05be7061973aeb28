// Merging a notice-server reply into the cache file: the reply is verified
// and parsed first; the messages it declares invalid are removed, then its
// messages whose ids are not cached yet are appended.
#include "cache/msg_server_merge.h"

#include <tinyxml.h>

#include <memory>

#include "cache/cache_delete.h"
#include "cache/cache_document.h"
#include "cache/cache_file.h"
#include "cache/cache_reader.h"
#include "cache/cache_writer.h"
#include "cache/msg_list_checks.h"
#include "exports/cache_directory.h"
#include "platform/log.h"
#include "platform/rewrite_lock.h"
#include "server/msg_server_reply.h"

namespace wendle {
namespace {

// Whether the cache file at |path| holds an element although reading the
// old list found none: the read failed on the way (the file could not be
// read), and merging against an empty list would leave invalid messages and
// add cached ones again. A missing file, or one without any element (empty,
// damaged), gives false: then the empty list is right.
bool OldListMissed(Env* env, const std::string& path) {
  if (!env->FileExists(path)) return false;
  std::string bytes;
  if (!env->ReadFile(path, &bytes)) return true;
  TiXmlDocument doc;
  ParseXmlText(NormalizeLineEnds(bytes), &doc);
  return doc.FirstChildElement() != nullptr;
}

// Reads the old list; false when the file holds messages the read missed.
// The merge compares ids only: the other texts of the cached messages are
// not kept, which spares a copy of every cached text.
bool ReadOldList(Env* env, MsgList* list, const std::string& path) {
  if (GetOldMsgListCacheData(env, list, path, MergeFields::kIdsOnly) == 0 ||
      !OldListMissed(env, path)) {
    return true;
  }
  WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]%s cache file cannot be read.", path.c_str());
  return false;
}

}  // namespace

int CopeWithMsgContentFromMsgServer(Env* env, const std::string& reply, std::string* server_time) {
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

  // From the first read of the old list to the last write, the merge is one
  // read-change-write of the cache file: no other call changes the file in
  // between, so neither a deletion nor an addition of another call is lost.
  std::unique_ptr<FileLock> lock = LockForRewrite(env, path, "CopeWithMsgContentFromMsgServer");
  if (lock == nullptr) return -1;

  // Without a cache file (or with one that holds nothing) the old list is
  // simply empty.
  MsgList old_msgs;
  if (!ReadOldList(env, &old_msgs, path)) return -1;

  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]Decrypt data returned from msg server .");
  MsgList new_msgs;
  MsgIdList invalid_ids;
  if (DecryptRetMsgData(env, &new_msgs, &invalid_ids, dir, reply, server_time) != 0) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]decrypt msg content returned failed");
    return -1;
  }
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]decrypt msg content returned ok.");
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgidlist ....");
  for (const std::string& id : invalid_ids) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgid, %s.", id.c_str());
  }

  // Deletions come first, so that the duplicate test below sees the file as
  // it is after them. A rewrite that fails ends the merge with -1, the file
  // as that rewrite found it.
  MsgIdList delete_ids;
  if (CheckInvalidMsgListInOldMsgListData(old_msgs, invalid_ids, &delete_ids)) {
    WENDLE_LOG(2, "[CopeWithMsgContentFromMsgServer]exist invalid msg in old msglist data.");
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]need delete msgidlist.");
    for (const std::string& id : delete_ids) {
      WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]delete msgid, %s.", id.c_str());
    }
    if (DeleteInvaldInMsgCacheDataFile(env, delete_ids, path) != 0) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]delete invalid msg from cache data failed.");
      return -1;
    }
    if (!ReadOldList(env, &old_msgs, path)) return -1;
  }

  MsgList add_msgs;
  bool any_new = CheckNewMsgListInOldMsgListData(old_msgs, new_msgs, &add_msgs);
  // Both lists are done with: their memory is given back before the append
  // loads the cache file again.
  MsgList().swap(old_msgs);
  MsgList().swap(new_msgs);
  if (any_new) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data.");
    if (AddNewMsgListToCacheDataFile(env, path, add_msgs) != 0) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data failed.");
      return -1;
    }
  }
  return 0;
}

}  // namespace wendle
