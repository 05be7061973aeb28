// Merging a notice-server reply into the cache file: the reply is verified
// and parsed first; the messages it declares invalid are removed, then its
// messages whose ids are not cached yet are appended.
#include "exports/msg_server_merge.h"

#include <memory>
#include <utility>

#include "cache/cache_file.h"
#include "cache/cache_merge.h"
#include "cache/msg_list_checks.h"
#include "exports/cache_damage_record.h"
#include "notice/msg_item.h"
#include "platform/log.h"
#include "platform/rewrite_lock.h"
#include "server/msg_server_reply.h"

namespace wendle {

int CopeWithMsgContentFromMsgServer(Env* env, const std::string& dir, std::string reply,
                                    std::string* server_time, bool every_notice) {
  const std::string path = CacheDataFilePath(dir);
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]CacheXMLFile %s.", path.c_str());
  // From the read of the old list to the write, the merge is one
  // read-change-write of the cache file: no other call changes the file in
  // between, so neither a deletion nor an addition of another call is lost.
  std::unique_ptr<FileLock> lock = LockForRewrite(env, path, "CopeWithMsgContentFromMsgServer");
  if (lock == nullptr) return -1;
  std::unique_ptr<CacheMerge> cache = CacheMerge::Open(env, path);
  if (cache == nullptr) return -1;

  // Without a cache file (or with one that holds nothing) the old list is
  // simply empty. Only the ids are kept while the reply is verified and
  // parsed: the merge compares ids alone.
  MsgIdList old_ids;
  if (!cache->ReadIds(&old_ids)) return -1;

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
  if (cache->damaged() && !every_notice) {
    HeadFileDamageRecord damage(env, dir);
    if (!damage.ReportDamage(cache->file(), /*rewrites=*/true, "CopeWithMsgContentFromMsgServer")) {
      return -1;
    }
  }
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgidlist ....");
  for (const std::string& id : invalid_ids) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgid, %s.", id.c_str());
  }

  // Deletions come first, so that the duplicate test below sees the file as
  // it is after them.
  MsgIdList delete_ids;
  if (CheckInvalidMsgListInOldMsgListData(old_ids, invalid_ids, &delete_ids)) {
    WENDLE_LOG(2, "[CopeWithMsgContentFromMsgServer]exist invalid msg in old msglist data.");
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]need delete msgidlist.");
    for (const std::string& id : delete_ids) {
      WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]delete msgid, %s.", id.c_str());
    }
    if (!cache->StageDeletion(delete_ids)) return -1;
    if (!cache->ReadIds(&old_ids)) return -1;
  }

  MsgList add_msgs;
  const bool any_new = CheckNewMsgListInOldMsgListData(old_ids, new_msgs, &add_msgs);
  // Both lists are done with: their memory is given back before the
  // messages are added to the document.
  MsgIdList().swap(old_ids);
  MsgList().swap(new_msgs);
  if (any_new) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data.");
    if (!cache->Append(add_msgs)) return -1;
  }
  return cache->Commit() ? 0 : -1;
}

}  // namespace wendle
