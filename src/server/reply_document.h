// Reading a server reply with TinyXML: the parse that both reply handlers
// share, and element texts as they take them.
#ifndef WENDLE_SERVER_REPLY_DOCUMENT_H_
#define WENDLE_SERVER_REPLY_DOCUMENT_H_

#include <tinyxml.h>

#include <string>

namespace wendle {

// Parses |reply| (up to its first zero byte) into the empty |doc| from
// memory, with automatic encoding detection and TinyXML's default
// white-space handling. The parser's own error state is not examined: the
// callers judge by the nodes they find. Returns false, leaving |doc| empty,
// when the reply nests deeper than kMaxXmlNesting (such a reply would
// exhaust the stack in the parser); |function| names the caller in the log.
// |encoding| is TinyXML's: TIXML_ENCODING_UNKNOWN detects it from a
// byte-order mark or a declaration, the others impose it. The document does
// not track positions (its tab size is 0): Row() and Column() of its nodes
// give no position.
bool ParseReplyDocument(const char* function, const std::string& reply, TiXmlDocument* doc,
                        TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// Whether |reply| (up to its first zero byte) nests no deeper than
// kMaxXmlNesting, as ParseReplyDocument judges it; when it does, logs what
// ParseReplyDocument logs for |function| and returns false.
bool ReplyNestingWithinBound(const char* function, const std::string& reply);

// The encoding in which TinyXML parsed the top-level node |node| of |doc|,
// the document that ParseReplyDocument made of |reply| with detection:
// UTF-8 after a byte-order mark; otherwise as the first top-level
// declaration before |node| names it (none, "UTF-8" or "UTF8" in any case:
// UTF-8; any other: legacy); legacy without such a declaration (TinyXML
// then reads the bytes one by one, as it reads a legacy encoding).
TiXmlEncoding ReplyEncodingAt(const std::string& reply, const TiXmlDocument& doc,
                              const TiXmlNode* node);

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

}  // namespace wendle

#endif  // WENDLE_SERVER_REPLY_DOCUMENT_H_
