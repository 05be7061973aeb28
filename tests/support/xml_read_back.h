// The whole check of a printed cache document, for tests of the print's own
// check (XmlDocumentBytes): the printed bytes parsed again as Load reads a
// file, and compared node by node with the document that was printed.
// Header-only; the program links wendle_core.
#ifndef WENDLE_TESTS_SUPPORT_XML_READ_BACK_H_
#define WENDLE_TESTS_SUPPORT_XML_READ_BACK_H_

#include <tinyxml.h>

#include <string>
#include <string_view>

#include "cache/cache_document.h"

namespace wendle::test {

namespace read_back_internal {

// The next sibling from |node| on (|node| itself included) that is not a
// text, or null.
inline const TiXmlNode* SkipTexts(const TiXmlNode* node) {
  while (node != nullptr && node->ToText() != nullptr) node = node->NextSibling();
  return node;
}

bool Matches(const TiXmlNode& printed, const TiXmlNode& read, int* left_out);

// Whether the children of |read|, texts aside, are those of |printed| in
// order with some of them left out (each counted in *left_out).
inline bool ChildrenMatch(const TiXmlNode& printed, const TiXmlNode& read, int* left_out) {
  const TiXmlNode* a = SkipTexts(printed.FirstChild());
  for (const TiXmlNode* b = SkipTexts(read.FirstChild()); b != nullptr;
       b = SkipTexts(b->NextSibling())) {
    for (;; a = SkipTexts(a->NextSibling())) {
      if (a == nullptr) return false;
      int below = 0;
      if (Matches(*a, *b, &below)) {
        *left_out += below;
        break;
      }
      ++*left_out;
    }
    a = SkipTexts(a->NextSibling());
  }
  for (; a != nullptr; a = SkipTexts(a->NextSibling())) ++*left_out;
  return true;
}

// Whether |read| is |printed|: the same kind of node, with the same name for
// an element and attributes of the same names (some left out), the same
// values for a declaration, comment or unknown node, and children that
// match in turn. Texts and attribute values are left out of the comparison.
inline bool Matches(const TiXmlNode& printed, const TiXmlNode& read, int* left_out) {
  if (printed.Type() != read.Type()) return false;
  switch (printed.Type()) {
    case TiXmlNode::TINYXML_ELEMENT: {
      if (printed.ValueStr() != read.ValueStr()) return false;
      const TiXmlAttribute* a = printed.ToElement()->FirstAttribute();
      for (const TiXmlAttribute* b = read.ToElement()->FirstAttribute(); b != nullptr;
           b = b->Next()) {
        while (a != nullptr && a->NameTStr() != b->NameTStr()) {
          ++*left_out;
          a = a->Next();
        }
        if (a == nullptr) return false;
        a = a->Next();
      }
      for (; a != nullptr; a = a->Next()) ++*left_out;
      return ChildrenMatch(printed, read, left_out);
    }
    case TiXmlNode::TINYXML_DECLARATION: {
      const TiXmlDeclaration& a = *printed.ToDeclaration();
      const TiXmlDeclaration& b = *read.ToDeclaration();
      return std::string_view(a.Version()) == b.Version() &&
             std::string_view(a.Encoding()) == b.Encoding() &&
             std::string_view(a.Standalone()) == b.Standalone();
    }
    default:
      return std::string_view(printed.Value()) == read.Value();
  }
}

}  // namespace read_back_internal

// Whether |bytes|, printed from |doc|, load completely as Load reads a file
// and give back the nodes of |doc|, with at most some of them left out
// (*left_out, when not null, counts them: a node with everything below it,
// or an attribute, counts once), none added or changed. Texts and attribute
// values are not compared (the print keeps them where the format can). An
// empty print stands for no file and reads back as an empty document.
inline bool ReadsBackAsPrinted(const std::string& bytes, const TiXmlDocument& doc,
                               int* left_out = nullptr) {
  int count = 0;
  if (left_out == nullptr) left_out = &count;
  *left_out = 0;
  TiXmlDocument check;
  if (bytes.empty()) return read_back_internal::ChildrenMatch(doc, check, left_out);
  check.SetTabSize(0);
  const bool as_written =
      bytes.find('\r') == std::string::npos && bytes.find('\0') == std::string::npos;
  return ParseXmlText(as_written ? bytes : NormalizeLineEnds(bytes), &check) &&
         read_back_internal::ChildrenMatch(doc, check, left_out);
}

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_XML_READ_BACK_H_
