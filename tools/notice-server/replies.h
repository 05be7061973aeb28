// The two replies, laid out as the library reads them.
#ifndef WENDLE_TOOLS_NOTICE_SERVER_REPLIES_H_
#define WENDLE_TOOLS_NOTICE_SERVER_REPLIES_H_

#include <string>

#include "server_config.h"

namespace notice_server {

// <res><link type="notice"><url/><cert/>[<adapter_newcert/>]<signValue/></link></res>
// signed over url + cert + adapter_newcert by the renewed adapter key when
// one is configured, else by the adapter key. |bad_signature| signs other bytes.
bool BuildAdapterReply(const ServerConfig& config, const std::string& notice_url,
                       bool bad_signature, std::string* reply, std::string* error);

// <res><msglist type="notice" currentTime="..."><msg>...</msg>...
// [<invalidMsgIds/>]</msglist><signValue/></res>, the bytes from "<msglist"
// to "</msglist>" signed by the notice-server key.
bool BuildNoticeReply(const ServerConfig& config, bool bad_signature, std::string* reply,
                      std::string* error);

}  // namespace notice_server

#endif  // WENDLE_TOOLS_NOTICE_SERVER_REPLIES_H_
