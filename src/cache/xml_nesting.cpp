// The nesting bound is checked by reading the text with TinyXML's own lexical
// rules (its white space, names, character and entity reading, UTF-8 lead
// bytes and encoding detection), so that the depth counted here is the depth
// its parser would reach: a simpler scanner could be led astray, for example
// by a UTF-8 lead byte that makes TinyXML swallow the "<" of an end tag.
// Leaf nodes (declarations, comments, CDATA, unknown tags, attributes) never
// nest and are read by TinyXML's own node classes.
#include "cache/xml_nesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace wendle {
namespace {

// TinyXML's lexical helpers are protected members of its base class.
class TinyXmlLexer : public TiXmlBase {
 public:
  using TiXmlBase::GetChar;
  using TiXmlBase::IsAlpha;
  using TiXmlBase::IsWhiteSpace;
  using TiXmlBase::ReadName;
  using TiXmlBase::SkipWhiteSpace;
  using TiXmlBase::StringEqual;
};
using Lex = TinyXmlLexer;

enum class NodeKind { kDeclaration, kComment, kCData, kUnknown, kElement };

// As TiXmlNode::Identify, for |p| at a "<".
NodeKind Identify(const char* p, TiXmlEncoding encoding) {
  if (Lex::StringEqual(p, "<?xml", true, encoding)) return NodeKind::kDeclaration;
  if (Lex::StringEqual(p, "<!--", false, encoding)) return NodeKind::kComment;
  if (Lex::StringEqual(p, "<![CDATA[", false, encoding)) return NodeKind::kCData;
  if (Lex::StringEqual(p, "<!", false, encoding)) return NodeKind::kUnknown;
  if (Lex::IsAlpha(static_cast<unsigned char>(p[1]), encoding) || p[1] == '_') {
    return NodeKind::kElement;
  }
  return NodeKind::kUnknown;
}

// Reads a node that holds no elements; null where TinyXML fails.
const char* ReadLeaf(NodeKind kind, const char* p, TiXmlEncoding encoding,
                     std::string* declared_encoding) {
  switch (kind) {
    case NodeKind::kDeclaration: {
      TiXmlDeclaration declaration;
      p = declaration.Parse(p, nullptr, encoding);
      *declared_encoding = declaration.Encoding();
      return p;
    }
    case NodeKind::kComment: {
      TiXmlComment comment;
      return comment.Parse(p, nullptr, encoding);
    }
    case NodeKind::kCData: {
      TiXmlText text("");
      text.SetCDATA(true);
      return text.Parse(p, nullptr, encoding);
    }
    default: {
      TiXmlUnknown unknown;
      return unknown.Parse(p, nullptr, encoding);
    }
  }
}

// As TiXmlText::Parse for plain text: the position of the "<" that ends the
// text, or null where TinyXML fails.
const char* SkipText(const char* p, TiXmlEncoding encoding) {
  char value[4];
  int length = 0;
  if (TiXmlBase::IsWhiteSpaceCondensed()) {
    p = Lex::SkipWhiteSpace(p, encoding);
    while (p != nullptr && *p != '\0' && *p != '<') {
      if (Lex::IsWhiteSpace(*p)) {
        ++p;
      } else {
        p = Lex::GetChar(p, value, &length, encoding);
      }
    }
  } else {
    while (p != nullptr && *p != '\0' && *p != '<') p = Lex::GetChar(p, value, &length, encoding);
  }
  if (p == nullptr || *p == '\0' || p[1] == '\0') return nullptr;
  return p;
}

struct StartTag {
  const char* end = nullptr;  // past the tag; null where TinyXML fails
  bool has_content = false;   // ">" rather than "/>"
  std::string name;
};

// As the first part of TiXmlElement::Parse, for |p| at the "<" of an element.
StartTag ReadStartTag(const char* p, TiXmlEncoding encoding) {
  StartTag tag;
  p = Lex::SkipWhiteSpace(p + 1, encoding);
  p = Lex::ReadName(p, &tag.name, encoding);
  if (p == nullptr || *p == '\0') return tag;
  std::vector<std::string> attributes;
  while (p != nullptr && *p != '\0') {
    p = Lex::SkipWhiteSpace(p, encoding);
    if (p == nullptr || *p == '\0') return tag;
    if (*p == '/') {
      if (p[1] != '>') return tag;
      tag.end = p + 2;
      return tag;
    }
    if (*p == '>') {
      tag.end = p + 1;
      tag.has_content = true;
      return tag;
    }
    TiXmlAttribute attribute;
    p = attribute.Parse(p, nullptr, encoding);
    if (p == nullptr || *p == '\0') return tag;
    if (std::find(attributes.begin(), attributes.end(), attribute.NameTStr()) != attributes.end()) {
      return tag;
    }
    attributes.push_back(attribute.NameTStr());
  }
  return tag;
}

// As TiXmlDocument::Parse with TIXML_ENCODING_UNKNOWN, without building
// nodes. |p| is zero-terminated and followed by three more zero bytes, so
// that a UTF-8 lead byte at the end cannot carry a read past the buffer.
int NestingDepth(const char* p, int limit) {
  TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
  if (*p == '\0') return 0;
  if (p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF') encoding = TIXML_ENCODING_UTF8;
  // The end tags ("</name") of the elements whose content is being read.
  std::vector<std::string> open;
  int deepest = 0;
  p = Lex::SkipWhiteSpace(p, encoding);
  const char* with_white_space = p;
  while (p != nullptr && *p != '\0') {
    if (open.empty()) {
      if (*p != '<') break;  // text at the top level ends the document
    } else if (*p != '<') {
      p = SkipText(TiXmlBase::IsWhiteSpaceCondensed() ? p : with_white_space, encoding);
      with_white_space = p;
      p = Lex::SkipWhiteSpace(p, encoding);
      continue;
    } else if (p[1] == '/') {
      const std::string& end_tag = open.back();
      if (!Lex::StringEqual(p, end_tag.c_str(), false, encoding)) break;
      p = Lex::SkipWhiteSpace(p + end_tag.size(), encoding);
      if (p == nullptr || *p != '>') break;
      ++p;
      open.pop_back();
      with_white_space = p;
      p = Lex::SkipWhiteSpace(p, encoding);
      continue;
    }
    NodeKind kind = Identify(p, encoding);
    if (kind == NodeKind::kElement) {
      deepest = std::max(deepest, static_cast<int>(open.size()) + 1);
      if (deepest > limit) return limit + 1;
      StartTag tag = ReadStartTag(p, encoding);
      if (tag.end == nullptr) break;
      p = tag.end;
      if (tag.has_content) open.push_back("</" + tag.name);
    } else {
      std::string declared;
      p = ReadLeaf(kind, p, encoding, &declared);
      if (open.empty() && kind == NodeKind::kDeclaration && encoding == TIXML_ENCODING_UNKNOWN) {
        const char* name = declared.c_str();
        bool utf8 = *name == '\0' || Lex::StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                    Lex::StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN);
        encoding = utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
      }
    }
    with_white_space = p;
    p = Lex::SkipWhiteSpace(p, encoding);
  }
  return deepest;
}

}  // namespace

PaddedXmlText::PaddedXmlText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  buffer_.reserve(text.size() + 4);
  buffer_.append(text);
  buffer_.append(3, '\0');  // with the terminator: four zero bytes
}

PaddedXmlText::PaddedXmlText(std::string&& text) : buffer_(std::move(text)) {
  buffer_.resize(std::min(buffer_.size(), buffer_.find('\0')));
  buffer_.append(3, '\0');
}

int XmlNestingDepth(const PaddedXmlText& text, int limit) { return NestingDepth(text.c_str(), limit); }

int XmlNestingDepth(std::string_view text, int limit) {
  return XmlNestingDepth(PaddedXmlText(text), limit);
}

bool XmlNestingWithinBound(std::string_view text) {
  return XmlNestingDepth(text, kMaxXmlNesting) <= kMaxXmlNesting;
}

}  // namespace wendle
