// GetMsgListFromMsgServer: new notices from the notice server into the cache.
#include <algorithm>
#include <cstring>
#include <utility>

#include "cache/cache_directory.h"
#include "exports/flows.h"
#include "exports/msg_server_merge.h"
#include "platform/log.h"
#include "server/http_exchange.h"
#include "state/day_throttle.h"

namespace wendle {

int RunGetMsgListFromMsgServer(Env* env, char* server_time_buffer) {
  std::string failure;
  std::string dir = GetMsgCacheFileDirectory(env, &failure);
  if (dir.empty()) {
    WENDLE_EXPORT_LOG(3, "[GetMsgListFromMsgServer]GetMsgCacheFileDirectory failed.");
    WENDLE_EXPORT_LOG(3, "[GetMsgCacheFileDirectory]%s.", failure.c_str());
    return -1;
  }
  dir = WithTrailingSeparator(dir);

  int count = 0;
  std::string last_time;
  int day_check = CheckConnectMsgServerOKOnCurrentDay(env, dir, &last_time, &count);
  WENDLE_EXPORT_LOG(1, "[GetMsgListFromMsgServer]CheckConnectMsgServerOKOnCurrentDay, return %d.",
                    day_check);
  if (day_check == 0) {
    WENDLE_EXPORT_LOG(2, "[GetMsgListFromMsgServer]this day have connect ok, need not try again.");
    return 0;
  }
  if (day_check == 3) {
    WENDLE_EXPORT_LOG(3,
                      "[GetMsgListFromMsgServer]this day connect error, and exceed maxisize "
                      "count, need not try again.");
    return 3;
  }

  std::string unique_id;
  std::string damage_count;
  bool every_notice = true;
  std::string url = SpellMsgServerUrl(env, dir, &unique_id, &damage_count, &every_notice);
  WENDLE_EXPORT_LOG(1, "[GetMsgListFromMsgServer]spell url, %s.", url.c_str());
  if (!damage_count.empty()) {
    WENDLE_EXPORT_LOG(2,
                      "[GetMsgListFromMsgServer]the cache file was found damaged: this request "
                      "asks for every notice, without lastTime.");
  }

  std::string reply;
  if (ConnectMsgServer(url, &reply) != 0) {
    WENDLE_EXPORT_LOG(3, "[GetMsgListFromMsgServer]connect msg server failed");
    SaveMsgServerConnectFail(env, dir, day_check, count + 1);  // a failure is logged there
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetMsgListFromMsgServer]return msg content, len %d.",
                    static_cast<int>(reply.size()));
  WENDLE_EXPORT_LOG(1, "[GetMsgListFromMsgServer]return msg content, %s.", reply.c_str());

  std::string server_time;
  if (CopeWithMsgContentFromMsgServer(env, dir, std::move(reply), &server_time,
                                      every_notice) != 0) {
    WENDLE_EXPORT_LOG(3, "[GetMsgListFromMsgServer]cope with msg content returned failed");
    return -1;
  }
  WENDLE_EXPORT_LOG(1, "[GetMsgListFromMsgServer]return server time, %s.", server_time.c_str());
  // A request that asked for every notice after a damage of the cache has
  // what the damage took: the damage's record is cleared with the day's.
  if (!SaveMsgServerConnectOK(env, server_time.empty() ? last_time : server_time, dir, day_check,
                              unique_id, &damage_count)) {
    // The notices are merged; the day stays open, so the next call asks
    // again from the last recorded time and finds them cached.
    WENDLE_EXPORT_LOG(3, "[GetMsgListFromMsgServer]record connect msg server ok failed");
    return -1;
  }

  if (server_time_buffer != nullptr) {
    // The host's buffer has room for WENDLE_SERVER_TIME_BUFFER_SIZE bytes; a
    // longer server time is cut to fit (the whole value is recorded above).
    size_t n = std::min(server_time.size(), size_t{WENDLE_SERVER_TIME_BUFFER_SIZE - 1});
    std::memcpy(server_time_buffer, server_time.data(), n);
    server_time_buffer[n] = '\0';
  }
  return 0;
}

}  // namespace wendle
