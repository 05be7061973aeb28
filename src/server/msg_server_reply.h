// The notice server's reply: the signed message list cut from the raw text,
// verified with the stored notice-server certificate, then parsed.
#ifndef WENDLE_SERVER_MSG_SERVER_REPLY_H_
#define WENDLE_SERVER_MSG_SERVER_REPLY_H_

#include <string>

#include "cache/msg_item.h"
#include "platform/env.h"

class TiXmlElement;
class TiXmlNode;

namespace wendle {

// Verifies and parses |reply|, appending to |new_msgs| and |invalid_ids| and
// setting |*server_time| when the list carries "currentTime". |dir| is the
// cache directory with its trailing separator. Returns 0 (also for a reply
// without any message list), 1 (empty signed data or sign value, or no stored
// certificate), -1 (malformed, or the list in "res" is not the signed one),
// -2 (a list of another type) or the verification's own nonzero code. What
// is handed back comes from the verified bytes alone.
int DecryptRetMsgData(Env* env, MsgList* new_msgs, MsgIdList* invalid_ids, const std::string& dir,
                      const std::string& reply, std::string* server_time);

// The steps of DecryptRetMsgData, in the order it takes them.

// Cuts the signed data from |reply|: the bytes from the first "<msglist"
// through the last "</msglist>" as they stand (empty when that closing tag
// ends before the opening one starts), then reads the sign value. Returns
// -100 without "<msglist", -1 without "</msglist>", otherwise the result of
// ReadSignValueNodeXml.
int ParseMsgListSignDataAndValue(const std::string& reply, std::string* sign_data,
                                 std::string* sign_value);

// The text of the first "res"/"signValue" node ("" when it has none).
// Returns -1 when either node is missing, otherwise 0.
int ReadSignValueNodeXml(const std::string& reply, std::string* sign_value);

// Reads the message list from |sign_data|, the bytes of |reply| that were
// verified: the first top-level "msglist" of those bytes parsed alone, in
// the encoding that the parse of |reply| used for its "res". Hands back its
// messages, its first "invalidMsgIds" and its "currentTime". Returns 0, -1
// (no "res" or "res"/"msglist" in |reply|, or that node differs from the
// signed list: a level-3 line says so) or -2 (a "type" other than
// "notice"). Nothing is handed back on -1.
int ParseMsgListData(const std::string& reply, const std::string& sign_data, MsgList* new_msgs,
                     MsgIdList* invalid_ids, std::string* server_time);

// Whether the "msglist" node is of the accepted type (no "type", or
// "notice"); copies a "currentTime" attribute met before a rejecting "type"
// into |*server_time|. A node that is not an element has no attributes.
bool ParseMsgListAttrs(const TiXmlNode* msglist, std::string* server_time);

// Reads one message from |first| (the first child element of a "msg", or
// null) and its following siblings; appends it when its id is not empty.
void ReadOneMsgNodeXml(const TiXmlElement* first, MsgList* new_msgs);

// Appends the parts of the node's text between the ";" separators, empty
// parts included; a node without text appends nothing.
void ReadInvalidMsgNodeXml(const TiXmlNode* invalid, MsgIdList* invalid_ids);

}  // namespace wendle

#endif  // WENDLE_SERVER_MSG_SERVER_REPLY_H_
