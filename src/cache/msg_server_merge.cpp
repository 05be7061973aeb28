// Merging a notice-server reply into the cache file: the reply is verified
// and parsed first; the messages it declares invalid are removed, then its
// messages whose ids are not cached yet are appended.
#include "cache/msg_server_merge.h"

#include "cache/cache_delete.h"
#include "cache/cache_file.h"
#include "cache/cache_reader.h"
#include "cache/cache_writer.h"
#include "cache/msg_list_checks.h"
#include "exports/cache_directory.h"
#include "platform/log.h"
#include "server/msg_server_reply.h"

namespace wendle {

int CopeWithMsgContentFromMsgServer(Env* env, const std::string& reply, std::string* server_time) {
  std::string dir = GetMsgCacheFileDirectory(env);
  if (dir.empty()) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]GetMsgCacheFileDirectory failed.");
    return -1;
  }
  dir = WithTrailingSeparator(dir);
  const std::string path = CacheDataFilePath(dir);
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]CacheXMLFile %s.", path.c_str());

  // Without a readable cache file the old list is simply empty.
  MsgList old_msgs;
  GetOldMsgListCacheData(env, &old_msgs, path);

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
  // it is after them. The results of the file writes are not examined.
  MsgIdList delete_ids;
  if (CheckInvalidMsgListInOldMsgListData(old_msgs, invalid_ids, &delete_ids)) {
    WENDLE_LOG(2, "[CopeWithMsgContentFromMsgServer]exist invalid msg in old msglist data.");
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]need delete msgidlist.");
    for (const std::string& id : delete_ids) {
      WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]delete msgid, %s.", id.c_str());
    }
    DeleteInvaldInMsgCacheDataFile(env, delete_ids, path);
    GetOldMsgListCacheData(env, &old_msgs, path);
  }

  MsgList add_msgs;
  if (CheckNewMsgListInOldMsgListData(old_msgs, new_msgs, &add_msgs)) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data.");
    AddNewMsgListToCacheDataFile(env, path, add_msgs);
  }
  return 0;
}

}  // namespace wendle
