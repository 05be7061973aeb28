// The adapter's reply: parse, verify, then store the renewed adapter
// certificate and the notice-server configuration.
#ifndef WENDLE_SERVER_ADAPTER_REPLY_H_
#define WENDLE_SERVER_ADAPTER_REPLY_H_

#include <string>

#include "platform/env.h"

class TiXmlElement;
class TiXmlNode;

namespace wendle {

// Handles one adapter reply. Returns -1 when a value of a verified reply
// could not be stored (the renewed adapter certificate, or the notice
// server's configuration and the day's success; logged at level 3 with the
// value and the reason); otherwise 0, also when the reply fails to parse or
// verify, or carries a value that its file refuses to store (a line break,
// see Env::IsWritableProfileEntry): that outcome shows only in the log, and
// nothing is stored. Every value is checked before the first write.
int CopeWithAdapterRetContent(Env* env, const std::string& cert_unique_id,
                              const std::string& reply, const std::string& dir, int day_check,
                              const std::string& adapter_cert);

// Parses the reply's "res"/"link" record. Returns 0, -1 (no res or link) or
// -2 (a "type" other than "notice").
int ParseAdapterRetContent(const std::string& reply, std::string* url, std::string* cert,
                           std::string* new_adapter_cert, std::string* sign_value);

// Whether the "link" node is of the accepted type: no "type" attribute, or
// one equal to "notice". A node that is not an element has no attributes.
bool ParseLinkAttrs(const TiXmlNode* link);

// Reads |first| and its following sibling elements: the text of each
// "url", "cert", "adapter_newcert" and "signValue" element replaces the
// matching output (a later element wins). Elements without text, and
// elements of other names, change nothing. |first| may be null.
void ParseLinkNodeXmlFromAdapter(const TiXmlElement* first, std::string* url, std::string* cert,
                                 std::string* new_adapter_cert, std::string* sign_value);

}  // namespace wendle

#endif  // WENDLE_SERVER_ADAPTER_REPLY_H_
