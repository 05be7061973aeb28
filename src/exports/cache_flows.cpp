// GetMsgContentFromCacheFile and DeleteMsgFromCacheFile.
#include "cache/cache_delete.h"
#include "cache/cache_reader.h"
#include "exports/flows.h"
#include "platform/log.h"

namespace wendle {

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
