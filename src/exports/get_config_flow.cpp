// GetConfigFromAdapter: the notice-server configuration from the adapter.
#include "cache/cache_directory.h"
#include "cert/cert_unique_id.h"
#include "exports/flows.h"
#include "platform/log.h"
#include "server/adapter_reply.h"
#include "server/http_exchange.h"
#include "state/adapter_settings.h"
#include "state/day_throttle.h"

namespace wendle {

int RunGetConfigFromAdapter(Env* env, const char* key_id) {
  if (key_id == nullptr) {
    WENDLE_EXPORT_LOG(3, "[GetConfigFromAdapter]szKeyID is null.");
    return -1;
  }
  if (key_id[0] == '\0') {
    WENDLE_EXPORT_LOG(3, "[GetConfigFromAdapter]szKeyID length is 0.");
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetConfigFromAdapter]szKeyID %s.", key_id);

  std::string unique_id;
  GetCertUniqueIDFromUsbKey(env, key_id, &unique_id);
  if (unique_id.empty()) {
    WENDLE_EXPORT_LOG(3, "[GetConfigFromAdapter]get cert unique id from usbkey cert failed.");
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetConfigFromAdapter]get unique id ok.");

  std::string failure;
  std::string dir = GetMsgCacheFileDirectory(env, &failure);
  if (dir.empty()) {
    WENDLE_EXPORT_LOG(3, "[GetConfigFromAdapter]GetMsgCacheFileDirectory failed.");
    WENDLE_EXPORT_LOG(3, "[GetMsgCacheFileDirectory]%s.", failure.c_str());
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetConfigFromAdapter]MsgCacheFileDirectory,%s.", dir.c_str());
  dir = WithTrailingSeparator(dir);

  int count = 0;
  int day_check = CheckConnectAdapterOKOnCurrentDay(env, dir, unique_id, &count);
  WENDLE_EXPORT_LOG(1, "[GetConfigFromAdapter]CheckConnectAdapterOKOnCurrentDay, return %d.",
                    day_check);
  if (day_check == 0) {
    WENDLE_EXPORT_LOG(2, "[GetConfigFromAdapter]this day have connect ok, need not try again.");
    return 0;
  }
  if (day_check == 3) {
    WENDLE_EXPORT_LOG(3,
                      "[GetConfigFromAdapter]this day connect error, and exceed maxisize count, "
                      "need not try again.");
    return 3;
  }

  std::string adapter_url;
  std::string adapter_cert;
  GetAdapterUrlConfig(env, &adapter_url, &adapter_cert);
  if (adapter_url.empty()) {
    WENDLE_EXPORT_LOG(3, "[GetConfigFromAdapter]not get adapter url from quillane.ini file.");
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetConfigFromAdapter]adapter url,%s", adapter_url.c_str());
  if (adapter_cert.empty()) {
    WENDLE_EXPORT_LOG(3,
                      "[GetConfigFromAdapter]not get adapter server cert from quillane.ini file.");
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetConfigFromAdapter]adapter server cert,%s", adapter_cert.c_str());

  std::string reply;
  if (ConnectAdapter(env, adapter_url, adapter_cert, &reply) != 0) {
    WENDLE_EXPORT_LOG(3, "[GetConfigFromAdapter]connect adapter failed");
    SaveAdapterConnectFail(env, dir, day_check, count + 1);  // a failure is logged there
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetConfigFromAdapter]connect adapter ok return data,%s", reply.c_str());
  if (CopeWithAdapterRetContent(env, unique_id, reply, dir, day_check, adapter_cert) != 0) {
    WENDLE_EXPORT_LOG(3, "[GetConfigFromAdapter]store adapter config failed");
    return -1;
  }
  return 0;
}

}  // namespace wendle
