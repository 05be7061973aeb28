// Reading a server reply with TinyXML: the parse that both reply handlers
// share, and element texts as they take them.
#ifndef WENDLE_SERVER_REPLY_DOCUMENT_H_
#define WENDLE_SERVER_REPLY_DOCUMENT_H_

#include <tinyxml.h>

#include <string>

#include "notice/xml_nesting.h"

namespace wendle {

// Parses |reply| (up to its first zero byte) into the empty |doc| from
// memory, in the encoding |reading| says (kUtf8 whatever the reply
// declares, a leading byte-order mark skipped) and with TinyXML's default
// white-space handling. The parser's own error state is not examined: the
// callers judge by the nodes they find. Returns false, leaving |doc| empty,
// when the reply nests deeper than kMaxXmlNesting (such a reply would
// exhaust the stack in the parser); |function| names the caller in the log.
// The document does not track positions (its tab size is 0): Row() and
// Column() of its nodes give no position.
bool ParseReplyDocument(const char* function, const std::string& reply, TiXmlDocument* doc,
                        XmlReading reading = XmlReading::kDetectEncoding);

// Whether |a| and |b| are the same tree as TinyXML built them: the same kind,
// value, attributes in order (elements), CDATA flag (texts), version,
// encoding and standalone (declarations), and the same children in order.
// REQUIRES: both come from documents that ParseReplyDocument accepted (their
// nesting is bounded).
bool SameXmlNode(const TiXmlNode& a, const TiXmlNode& b);

// The text of |node| as TinyXML gives it: the value of its first child when
// that child is a text node (CDATA included), otherwise null. A node that is
// not an element (a comment or text found by name) has no text.
const char* ReplyNodeText(const TiXmlNode* node);

// |value| as a log line shows a value from a reply: each control byte (a
// line break among them) as "\xHH", so that the line stays one line.
std::string LoggedValue(const std::string& value);

}  // namespace wendle

#endif  // WENDLE_SERVER_REPLY_DOCUMENT_H_
