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
bool ParseReplyDocument(const char* function, const std::string& reply, TiXmlDocument* doc);

// The text of |node| as TinyXML gives it: the value of its first child when
// that child is a text node (CDATA included), otherwise null. A node that is
// not an element (a comment or text found by name) has no text.
const char* ReplyNodeText(const TiXmlNode* node);

}  // namespace wendle

#endif  // WENDLE_SERVER_REPLY_DOCUMENT_H_
