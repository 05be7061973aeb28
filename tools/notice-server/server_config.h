// The reference server's configuration file, read afresh for every request
// so that notices and faults can change while it runs.
//
//   [server]
//   adapter_cert = adapter.pem        ; PEM certificate and key of the adapter
//   adapter_key = adapter.key.pem
//   notice_cert = notice.pem          ; PEM certificate and key of the notice server
//   notice_key = notice.key.pem
//   renewed_adapter_cert = new.pem    ; optional: sent as adapter_newcert and
//   renewed_adapter_key = new.key.pem ;   used to sign the adapter reply
//   notice_url =                      ; default: this server's /notice?certUniqueId=
//   server_time = 2026-12-22 09:00:00 ; default: the current local time
//   invalid_ids = N7;N8               ; optional "invalidMsgIds"
//   adapter_fault = none              ; none, 401, 403, 500, delay, badsign
//   notice_fault = none               ;   (delay waits delay_seconds first)
//   delay_seconds = 20
//
//   [notice N1]                       ; one section per notice, in order
//   title = ...
//   content = ...
//   url = ...
//   startDate = 2026-12-01
//   endDate = 2026-12-31
//
// Relative file names are relative to the configuration file's folder.
// Lines starting with ";" or "#" are comments. Texts are UTF-8.
#ifndef WENDLE_TOOLS_NOTICE_SERVER_SERVER_CONFIG_H_
#define WENDLE_TOOLS_NOTICE_SERVER_SERVER_CONFIG_H_

#include <map>
#include <string>
#include <vector>

namespace notice_server {

struct Notice {
  std::string id, title, content, url, startDate, endDate;
};

struct ServerConfig {
  std::string adapter_cert, adapter_key;
  std::string notice_cert, notice_key;
  std::string renewed_adapter_cert, renewed_adapter_key;
  std::string notice_url;
  std::string server_time;
  std::string invalid_ids;
  std::string adapter_fault = "none";
  std::string notice_fault = "none";
  int delay_seconds = 20;
  std::vector<Notice> notices;
};

// Reads |path|. Returns false with |*error| set when it cannot be read or
// holds an unknown key.
bool LoadServerConfig(const std::string& path, ServerConfig* config, std::string* error);

}  // namespace notice_server

#endif  // WENDLE_TOOLS_NOTICE_SERVER_SERVER_CONFIG_H_
