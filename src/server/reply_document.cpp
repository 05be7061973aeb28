#include "server/reply_document.h"

#include "cache/xml_nesting.h"
#include "platform/log.h"

namespace wendle {

bool ParseReplyDocument(const char* function, const std::string& reply, TiXmlDocument* doc) {
  // Zero bytes after the end keep TinyXML's reads inside the text even when
  // the reply ends inside a UTF-8 sequence.
  PaddedXmlText text(reply);
  if (XmlNestingDepth(text, kMaxXmlNesting) > kMaxXmlNesting) {
    WENDLE_LOG(3, "[%s]reply nested deeper than %d levels, not parsed.", function,
               kMaxXmlNesting);
    return false;
  }
  doc->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return true;
}

const char* ReplyNodeText(const TiXmlNode* node) {
  const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
  return element != nullptr ? element->GetText() : nullptr;
}

}  // namespace wendle
