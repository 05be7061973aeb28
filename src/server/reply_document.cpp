/*
 * Turns a server reply into a TinyXML tree and helps callers judge whether a piece cut from that
 * reply means the same when parsed alone. Nesting is measured before the parser runs, and that
 * bound also limits the recursion when two trees are compared. For a cut-out piece, the encoding
 * the whole reply was read in is worked out first and imposed on the second parse; the two trees
 * can then be compared node by node.
 */
#include "server/reply_document.h"

#include <string_view>

#include "cache/xml_nesting.h"
#include "platform/log.h"

namespace wendle {
namespace {

// Only |text| is folded to lower case, so |prefix| must already be lower case or its capitals
// never match.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool NestingWithinBound(const char* function, const PaddedXmlText& text) {
  if (XmlNestingDepth(text, kMaxXmlNesting) <= kMaxXmlNesting) return true;
  WENDLE_LOG(3, "[%s]reply nested deeper than %d levels, not parsed.", function, kMaxXmlNesting);
  return false;
}

}  // namespace

bool ReplyNestingWithinBound(const char* function, const std::string& reply) {
  return NestingWithinBound(function, PaddedXmlText(reply));
}

bool ParseReplyDocument(const char* function, const std::string& reply, TiXmlDocument* doc,
                        TiXmlEncoding encoding) {
  // Zero bytes after the end keep TinyXML's reads inside the text even when
  // the reply ends inside a UTF-8 sequence.
  PaddedXmlText text(reply);
  if (!NestingWithinBound(function, text)) return false;
  // Nothing reads the positions of nodes in a reply; not counting rows and
  // columns roughly halves the time TinyXML takes to parse.
  doc->SetTabSize(0);
  // TinyXML copies names and values into its nodes, so the tree outlives |text|, which goes at
  // return.
  doc->Parse(text.c_str(), nullptr, encoding);
  return true;
}

TiXmlEncoding ReplyEncodingAt(const std::string& reply, const TiXmlDocument& doc,
                              const TiXmlNode* node) {
  if (reply.compare(0, 3, "\xEF\xBB\xBF") == 0) return TIXML_ENCODING_UTF8;
  // The walk stops at |node| because a declaration after it came too late to affect how it was
  // read.
  for (const TiXmlNode* before = doc.FirstChild(); before != nullptr && before != node;
       before = before->NextSibling()) {
    const TiXmlDeclaration* declaration = before->ToDeclaration();
    if (declaration == nullptr) continue;
    // TinyXML takes the first declaration and compares its start only.
    std::string_view name = declaration->Encoding();
    // "UTF-8" folds to a match, and so does a longer name such as "utf-8x"; "ISO-8859-1" fails
    // both prefixes and gives legacy.
    bool utf8 = name.empty() || StartsWithIgnoringCase(name, "utf-8") ||
                StartsWithIgnoringCase(name, "utf8");
    return utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
  }
  return TIXML_ENCODING_LEGACY;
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

}  // namespace wendle
