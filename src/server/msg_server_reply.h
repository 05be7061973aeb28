// The notice server's reply: the signed message list cut from the raw text,
// verified with the stored notice-server certificate, then parsed.
#ifndef WENDLE_SERVER_MSG_SERVER_REPLY_H_
#define WENDLE_SERVER_MSG_SERVER_REPLY_H_

#include <string>

#include "cache/msg_item.h"
#include "platform/env.h"

namespace wendle {

// Verifies and parses |reply|, appending to |new_msgs| and |invalid_ids| and
// setting |*server_time| when the list carries "currentTime". |dir| is the
// cache directory with its trailing separator. Returns 0 (also for a reply
// without any message list), 1 (empty signed data or sign value, or no stored
// certificate), -1 (malformed), -2 (a list of another type) or the
// verification's own nonzero code.
int DecryptRetMsgData(Env* env, MsgList* new_msgs, MsgIdList* invalid_ids, const std::string& dir,
                      const std::string& reply, std::string* server_time);

}  // namespace wendle

#endif  // WENDLE_SERVER_MSG_SERVER_REPLY_H_
