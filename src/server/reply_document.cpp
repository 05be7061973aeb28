#include "server/reply_document.h"

#include <string_view>

#include "platform/log.h"

namespace wendle {
namespace {

bool NestingWithinBound(const char* function, const PaddedXmlText& text, XmlReading reading) {
  if (XmlNestingDepth(text, kMaxXmlNesting, reading) <= kMaxXmlNesting) return true;
  WENDLE_LOG(3, "[%s]reply nested deeper than %d levels, not parsed.", function, kMaxXmlNesting);
  return false;
}

}  // namespace

bool ParseReplyDocument(const char* function, const std::string& reply, TiXmlDocument* doc,
                        XmlReading reading) {
  // Zero bytes after the end keep TinyXML's reads inside the text even when
  // the reply ends inside a UTF-8 sequence.
  PaddedXmlText text(reply);
  if (!NestingWithinBound(function, text, reading)) return false;
  // Nothing reads the positions of nodes in a reply; not counting rows and
  // columns roughly halves the time TinyXML takes to parse.
  doc->SetTabSize(0);
  doc->Parse(text.c_str(), nullptr,
             reading == XmlReading::kUtf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN);
  return true;
}

bool SameXmlNode(const TiXmlNode& a, const TiXmlNode& b) {
  // Equal types are what make the unchecked b.ToElement(), b.ToText() and b.ToDeclaration() below
  // non-null.
  if (a.Type() != b.Type() || a.ValueStr() != b.ValueStr()) return false;
  if (const TiXmlElement* element = a.ToElement()) {
    const TiXmlAttribute* x = element->FirstAttribute();
    const TiXmlAttribute* y = b.ToElement()->FirstAttribute();
    for (; x != nullptr && y != nullptr; x = x->Next(), y = y->Next()) {
      if (x->NameTStr() != y->NameTStr() || x->ValueStr() != y->ValueStr()) return false;
    }
    // A leftover on either side means one element has more attributes.
    if (x != nullptr || y != nullptr) return false;
  } else if (const TiXmlText* text = a.ToText()) {
    if (text->CDATA() != b.ToText()->CDATA()) return false;
  } else if (const TiXmlDeclaration* declaration = a.ToDeclaration()) {
    const TiXmlDeclaration* other = b.ToDeclaration();
    if (std::string_view(declaration->Version()) != other->Version() ||
        std::string_view(declaration->Encoding()) != other->Encoding() ||
        std::string_view(declaration->Standalone()) != other->Standalone()) {
      return false;
    }
  }
  const TiXmlNode* x = a.FirstChild();
  const TiXmlNode* y = b.FirstChild();
  for (; x != nullptr && y != nullptr; x = x->NextSibling(), y = y->NextSibling()) {
    if (!SameXmlNode(*x, *y)) return false;
  }
  return x == nullptr && y == nullptr;
}

// A null |node| gives null, so a failed lookup can be passed straight in.
const char* ReplyNodeText(const TiXmlNode* node) {
  const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
  return element != nullptr ? element->GetText() : nullptr;
}

std::string LoggedValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace wendle
