// GetMsgContentFromCacheFile and DeleteMsgFromCacheFile.
#include <memory>
#include <string>

#include "cache/cache_delete.h"
#include "cache/cache_directory.h"
#include "cache/cache_file.h"
#include "cache/cache_reader.h"
#include "exports/cache_damage_record.h"
#include "exports/flows.h"
#include "notice/msg_item.h"
#include "platform/log.h"
#include "platform/rewrite_lock.h"

namespace wendle {
namespace {

// Appends the messages valid today to the list at |head| (null on entry).
// Returns 0, also without a cache file, or -1 when the cache directory cannot
// be had.
int CopeWithGetCacheMsgXMLFile(Env* env, _MsgList_*& head) {
  std::string failure;
  const std::string dir = GetMsgCacheFileDirectory(env, &failure);
  if (dir.empty()) {
    WENDLE_LOG(3, "[CopeWithGetCacheMsgXMLFile]GetMsgCacheFileDirectory failed.");
    WENDLE_LOG(3, "[GetMsgCacheFileDirectory]%s.", failure.c_str());
    return -1;
  }
  const std::string path = CacheDataFilePath(dir);
  WENDLE_LOG(1, "[CopeWithGetCacheMsgXMLFile]cache xml file,%s.", path.c_str());
  HeadFileDamageRecord damage(env, WithTrailingSeparator(dir));
  GetOldMsgListCacheDataEx(env, head, path, &damage);  // no cache file still gives 0
  return 0;
}

// Removes every message with the id |msg_id| (not empty) from the cache file,
// holding the file's rewrite lock. Returns -1 when the cache directory cannot
// be had, the lock cannot be had, or DeleteInvaldInMsgCacheDataFile fails
// (no cache file, unreadable, not replaced), otherwise 0, whether or not the
// message was found.
int CopeWithDeleteMsgXMLFile(Env* env, const std::string& msg_id) {
  WENDLE_LOG(1, "[CopeWithDeleteMsgXMLFile]in cache xml file delete msg id,%s.", msg_id.c_str());
  const std::string dir = GetMsgCacheFileDirectory(env);
  if (dir.empty()) return -1;
  const std::string path = CacheDataFilePath(dir);
  std::unique_ptr<FileLock> lock = LockForRewrite(env, path, "CopeWithDeleteMsgXMLFile");
  if (lock == nullptr) return -1;
  HeadFileDamageRecord damage(env, WithTrailingSeparator(dir));
  return DeleteInvaldInMsgCacheDataFile(env, MsgIdList{msg_id}, path, &damage);
}

}  // namespace

int RunGetMsgContentFromCacheFile(Env* env, _MsgList_*& head) {
  if (head != nullptr) {
    WENDLE_EXPORT_LOG(3, "[GetMsgContentFromCacheFile]param must be NULL");
    return -1;
  }
  return CopeWithGetCacheMsgXMLFile(env, head);
}

int RunDeleteMsgFromCacheFile(Env* env, const char* msg_id) {
  if (msg_id == nullptr) {
    WENDLE_EXPORT_LOG(3, "[DeleteMsgFromCacheFile]strMsgId must not be NULL.");
    return -1;
  }
  if (msg_id[0] == '\0') {
    WENDLE_EXPORT_LOG(3, "[DeleteMsgFromCacheFile]strMsgId length is 0.");
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[DeleteMsgFromCacheFile]strMsgId %s.", msg_id);
  return CopeWithDeleteMsgXMLFile(env, msg_id);
}

}  // namespace wendle
