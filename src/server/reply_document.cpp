#include "server/reply_document.h"

#include "cache/xml_nesting.h"
#include "platform/log.h"

namespace wendle {

bool ParseReplyDocument(const char* function, const std::string& reply, TiXmlDocument* doc) {
  std::string text = reply.substr(0, reply.find('\0'));
  if (!XmlNestingWithinBound(text)) {
    WENDLE_LOG(3, "[%s]reply nested deeper than %d levels, not parsed.", function,
               kMaxXmlNesting);
    return false;
  }
  // TinyXML steps over a whole UTF-8 sequence from its lead byte, also when
  // the text ends inside it; the zero bytes after the end keep every such
  // step inside the buffer.
  text.append(4, '\0');
  doc->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return true;
}

const char* ReplyNodeText(const TiXmlNode* node) {
  const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
  return element != nullptr ? element->GetText() : nullptr;
}

}  // namespace wendle
