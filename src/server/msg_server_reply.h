// The notice server's reply: the signed message list cut from the raw text,
// verified with the stored notice-server certificate, then parsed.
#ifndef WENDLE_SERVER_MSG_SERVER_REPLY_H_
#define WENDLE_SERVER_MSG_SERVER_REPLY_H_

#include <string>

#include "notice/msg_item.h"
#include "platform/env.h"

namespace wendle {

// Verifies and parses |reply|, appending to |new_msgs| and |invalid_ids| and
// setting |*server_time| when the list carries "currentTime". |dir| is the
// cache directory with its trailing separator, whose cache head file holds
// the notice server's certificate.
//
// The signed bytes are those from the first "<msglist" through the last
// "</msglist>", as they stand; "res"/"signValue" holds their signature. They
// are verified as VerifyMsgDataSignResult verifies plain data (a text whose
// system code page form is not exactly itself is refused), then parsed, and
// what is handed back comes from that parse alone. The whole reply is parsed
// for "res"/"signValue" and for the list its "res" holds, which must be the
// same tree as the signed bytes' (SameXmlNode). Both parses read the bytes as
// UTF-8, the encoding in which they were verified, whatever declaration or
// byte-order mark comes before them.
//
// Returns 0 (also for a reply without any message list), 1 (empty signed
// data or sign value, or no stored certificate), -1 (malformed; the list in
// "res" is not the signed one; or the list's "currentTime" is a value the
// cache head file refuses to store as "lastTime", see
// IsStorableNoticeHeadValue), -2 (a list of another type) or the
// verification's own nonzero code; each failure is logged at level 3.
// Nothing is handed back unless 0 is returned.
int DecryptRetMsgData(Env* env, MsgList* new_msgs, MsgIdList* invalid_ids, const std::string& dir,
                      const std::string& reply, std::string* server_time);

}  // namespace wendle

#endif  // WENDLE_SERVER_MSG_SERVER_REPLY_H_
