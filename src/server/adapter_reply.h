// The adapter's reply: parse, verify, then store the renewed adapter
// certificate and the notice-server configuration.
#ifndef WENDLE_SERVER_ADAPTER_REPLY_H_
#define WENDLE_SERVER_ADAPTER_REPLY_H_

#include <string>

#include "platform/env.h"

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

// The parse of CopeWithAdapterRetContent: the reply's first "res" node and
// its first "link" node (a comment or text of that word stands for the
// element, with no attributes and no children). The link is accepted
// without a "type" attribute or with one equal to "notice"; then the text of
// each "url", "cert", "adapter_newcert" and "signValue" child element
// replaces the matching output (a later element wins; elements without text,
// and elements of other names, change nothing). Returns 0, -1 (no res or
// link, or a reply nested too deep) or -2 (a "type" other than "notice").
int ParseAdapterRetContent(const std::string& reply, std::string* url, std::string* cert,
                           std::string* new_adapter_cert, std::string* sign_value);

}  // namespace wendle

#endif  // WENDLE_SERVER_ADAPTER_REPLY_H_
