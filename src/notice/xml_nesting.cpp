// The nesting bound is checked by reading the text with TinyXML's own lexical
// rules (its white space, names, character and entity reading, UTF-8 lead
// bytes and encoding detection), so that the depth counted here is the depth
// its parser would reach: a simpler scanner could be led astray, for example
// by a UTF-8 lead byte that makes TinyXML swallow the "<" of an end tag.
// Leaf nodes (declarations, comments, CDATA, unknown tags, attributes) never
// nest and are read by TinyXML's own node classes.
#include "notice/xml_nesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendle {
namespace {

// TinyXML's lexical helpers are protected members of its base class.
class TinyXmlLexer : public TiXmlBase {
 public:
  using TiXmlBase::GetChar;
  using TiXmlBase::IsAlpha;
  using TiXmlBase::IsAlphaNum;
  using TiXmlBase::IsWhiteSpace;
  using TiXmlBase::SkipWhiteSpace;
  using TiXmlBase::StringEqual;
};
using Lex = TinyXmlLexer;

enum class NodeKind { kDeclaration, kComment, kCData, kUnknown, kElement };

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

// TinyXML's character classes for one encoding, looked up by byte.
class ByteClasses {
 public:
  explicit ByteClasses(TiXmlEncoding encoding) {
    for (int b = 0; b < 256; ++b) {
      auto byte = static_cast<unsigned char>(b);
      // Bytes that the text reader steps over one at a time whatever it
      // makes of them: not the end "<", not the terminating zero, not the
      // start of an entity, and in UTF-8 not a byte that starts a longer
      // sequence.
      plain_text_[b] = b != '<' && b != '\0' && b != '&' &&
                       (encoding != TIXML_ENCODING_UTF8 || TiXmlBase::utf8ByteTable[b] == 1);
      // In UTF-8, TiXmlBase::GetChar steps over a whole sequence after the
      // byte that starts it, whatever the bytes that follow.
      int length = encoding == TIXML_ENCODING_UTF8 ? TiXmlBase::utf8ByteTable[b] : 1;
      lead_length_[b] = length > 1 ? static_cast<unsigned char>(length) : 0;
      white_[b] = Lex::IsWhiteSpace(static_cast<char>(b));
      name_start_[b] = Lex::IsAlpha(byte, encoding) || b == '_';
      name_[b] = Lex::IsAlphaNum(byte, encoding) || b == '_' || b == '-' || b == '.' || b == ':';
      // What TiXmlBase::SkipWhiteSpace may step over: white space, and in
      // UTF-8 the byte-order marks that start with 0xEF.
      skippable_[b] = Lex::IsWhiteSpace(static_cast<char>(b)) ||
                      (encoding == TIXML_ENCODING_UTF8 && b == 0xEF);
    }
  }
  bool PlainText(char c) const { return plain_text_[static_cast<unsigned char>(c)]; }
  // The length of the UTF-8 sequence that |c| starts when longer than one
  // byte, else 0.
  int LeadLength(char c) const { return lead_length_[static_cast<unsigned char>(c)]; }
  bool White(char c) const { return white_[static_cast<unsigned char>(c)]; }
  bool NameStart(char c) const { return name_start_[static_cast<unsigned char>(c)]; }
  bool Name(char c) const { return name_[static_cast<unsigned char>(c)]; }
  bool Skippable(char c) const { return skippable_[static_cast<unsigned char>(c)]; }

 private:
  bool plain_text_[256];
  unsigned char lead_length_[256];
  bool white_[256];
  bool name_start_[256];
  bool name_[256];
  bool skippable_[256];
};

// As TiXmlDocument::Parse with TIXML_ENCODING_UNKNOWN (or, for
// XmlReading::kUtf8, TIXML_ENCODING_UTF8), without building nodes: reads
// the text node by node, keeping only the names of the elements whose
// content is being read.
class NestingReader {
 public:
  // REQUIRES: |text| is zero-terminated and followed by three more zero
  // bytes, so that a UTF-8 lead byte at the end cannot carry a read past it.
  // |stop| may be null.
  int Depth(const char* text, int limit, XmlReading reading, XmlReadStop* stop);

 private:
  void SetEncoding(TiXmlEncoding encoding) {
    encoding_ = encoding;
    classes_ = ByteClasses(encoding);
  }

  // As TiXmlBase::SkipWhiteSpace, which is called only where it can step
  // over something other than the common blanks.
  const char* Skip(const char* p) const {
    if (p == nullptr || *p == '\0') return nullptr;
    while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') ++p;
    return classes_.Skippable(*p) ? Lex::SkipWhiteSpace(p, encoding_) : p;
  }

  // As TiXmlNode::Identify, for |p| at a "<". Its tests of "<?xml", "<!--",
  // "<![CDATA[" and "<!" can only succeed on a "?" or "!" after the "<".
  NodeKind Identify(const char* p) const {
    if (p[1] == '?') {
      if (Lex::StringEqual(p, "<?xml", true, encoding_)) return NodeKind::kDeclaration;
    } else if (p[1] == '!') {
      if (Lex::StringEqual(p, "<!--", false, encoding_)) return NodeKind::kComment;
      if (Lex::StringEqual(p, "<![CDATA[", false, encoding_)) return NodeKind::kCData;
      return NodeKind::kUnknown;
    }
    return classes_.NameStart(p[1]) ? NodeKind::kElement : NodeKind::kUnknown;
  }

  // As TiXmlText::Parse for plain text: the position of the "<" that ends
  // the text, or null where TinyXML fails.
  const char* SkipText(const char* p) const {
    char value[4];
    int length = 0;
    bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
    if (condensed) p = Skip(p);
    while (p != nullptr && *p != '\0' && *p != '<') {
      // The reader steps over every byte but these three. It stops at the
      // first of them unless a UTF-8 sequence it steps over swallows it: a
      // lead byte at most three bytes before it whose sequence reaches past
      // it. Where none does (always in valid UTF-8), the stop is found in
      // one search; otherwise the bytes up to it are stepped as TinyXML
      // steps them.
      const char* stop = p + std::strcspn(p, "<&");
      if (Swallowed(p, stop)) {
        while (p < stop) p = Step(p, condensed, value, &length);
        continue;
      }
      p = stop;
      if (*p == '&') p = Lex::GetChar(p, value, &length, encoding_);
    }
    if (p == nullptr || *p == '\0' || p[1] == '\0') return nullptr;
    return p;
  }

  // One step of TinyXML's text reader from |p|: past a plain byte, a UTF-8
  // sequence, or what GetChar reads.
  const char* Step(const char* p, bool condensed, char* value, int* length) const {
    if (classes_.PlainText(*p) || (condensed && classes_.White(*p))) return p + 1;
    if (int sequence = classes_.LeadLength(*p)) return p + sequence;  // as TiXmlBase::GetChar
    return Lex::GetChar(p, value, length, encoding_);
  }

  // Whether a lead byte of [from, stop) within three bytes of |stop| starts
  // a sequence that reaches past |stop|, so that stepping from |from| may
  // jump over it.
  bool Swallowed(const char* from, const char* stop) const {
    for (const char* lead = stop - std::min<ptrdiff_t>(stop - from, 3); lead < stop; ++lead) {
      if (classes_.LeadLength(*lead) > stop - lead) return true;
    }
    return false;
  }

  struct StartTag {
    const char* end = nullptr;  // past the tag; null where TinyXML fails
    bool has_content = false;   // ">" rather than "/>"
    std::string_view name;
  };

  // As the first part of TiXmlElement::Parse, for |p| at the "<" of an
  // element, up to the end of its start tag.
  StartTag ReadStartTag(const char* p) const {
    StartTag tag;
    p = Skip(p + 1);
    // As TiXmlBase::ReadName.
    if (p == nullptr || !classes_.NameStart(*p)) return tag;
    const char* name = p;
    while (classes_.Name(*p)) ++p;
    tag.name = std::string_view(name, static_cast<size_t>(p - name));
    if (*p == '\0') return tag;
    std::vector<std::string> attributes;
    while (p != nullptr && *p != '\0') {
      p = Skip(p);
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
      p = attribute.Parse(p, nullptr, encoding_);
      if (p == nullptr || *p == '\0') return tag;
      // A repeated attribute is an error.
      if (std::find(attributes.begin(), attributes.end(), attribute.NameTStr()) !=
          attributes.end()) {
        return tag;
      }
      attributes.push_back(attribute.NameTStr());
    }
    return tag;
  }

  // As the end of TiXmlElement::Parse, for |p| at a "</": past the end tag
  // of the element |name|, or null where TinyXML fails.
  const char* ReadEndTag(const char* p, std::string_view name) const {
    if (std::strncmp(p + 2, name.data(), name.size()) != 0) return nullptr;
    p = Skip(p + 2 + name.size());
    if (p == nullptr || *p != '>') return nullptr;
    return p + 1;
  }

  TiXmlEncoding encoding_ = TIXML_ENCODING_UNKNOWN;
  ByteClasses classes_{TIXML_ENCODING_UNKNOWN};
};

int NestingReader::Depth(const char* text, int limit, XmlReading reading, XmlReadStop* stop) {
  const char* p = text;
  if (*p == '\0') return 0;
  if (reading == XmlReading::kUtf8) SetEncoding(TIXML_ENCODING_UTF8);
  if (p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF') SetEncoding(TIXML_ENCODING_UTF8);
  // The names of the elements whose content is being read, innermost last.
  std::vector<std::string_view> open;
  // Where the parser stops at |at|, |open| and, when |in_start_tag|, the
  // element whose start tag it was reading left unfinished.
  auto stop_at = [&](const char* at, bool in_start_tag) {
    if (stop == nullptr) return;
    stop->offset = static_cast<size_t>(at - text);
    stop->unfinished = static_cast<int>(open.size()) + (in_start_tag ? 1 : 0);
  };
  int deepest = 0;
  p = Skip(p);
  const char* with_white_space = p;
  while (p != nullptr && *p != '\0') {
    const char* at = p;
    if (open.empty()) {
      if (*p != '<') {  // text at the top level ends the document
        stop_at(at, false);
        return deepest;
      }
    } else if (*p != '<') {
      p = SkipText(TiXmlBase::IsWhiteSpaceCondensed() ? p : with_white_space);
      if (p == nullptr) {
        stop_at(at, false);
        return deepest;
      }
      with_white_space = p;
      p = Skip(p);
      continue;
    } else if (p[1] == '/') {
      p = ReadEndTag(p, open.back());
      if (p == nullptr) {
        stop_at(at, false);
        return deepest;
      }
      open.pop_back();
      with_white_space = p;
      p = Skip(p);
      continue;
    }
    NodeKind kind = Identify(p);
    if (kind == NodeKind::kElement) {
      deepest = std::max(deepest, static_cast<int>(open.size()) + 1);
      if (deepest > limit) {
        stop_at(at, false);
        return limit + 1;
      }
      StartTag tag = ReadStartTag(p);
      if (tag.end == nullptr) {
        stop_at(at, true);
        return deepest;
      }
      p = tag.end;
      if (tag.has_content) open.push_back(tag.name);
    } else {
      std::string declared;
      p = ReadLeaf(kind, p, encoding_, &declared);
      if (p == nullptr) {
        stop_at(at, false);
        return deepest;
      }
      if (open.empty() && kind == NodeKind::kDeclaration && encoding_ == TIXML_ENCODING_UNKNOWN) {
        const char* name = declared.c_str();
        bool utf8 = *name == '\0' || Lex::StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                    Lex::StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN);
        SetEncoding(utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
      }
    }
    with_white_space = p;
    p = Skip(p);
  }
  // The end of the text: elements still open there are unfinished.
  if (!open.empty()) stop_at(text + std::strlen(text), false);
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

int XmlNestingDepth(const PaddedXmlText& text, int limit, XmlReading reading,
                    XmlReadStop* stop) {
  return NestingReader().Depth(text.c_str(), limit, reading, stop);
}

}  // namespace wendle
