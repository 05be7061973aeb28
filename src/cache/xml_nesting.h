// A bound on the nesting of XML texts, checked before TinyXML parses them:
// its parser, and the walks over a parsed tree, recurse once per level, so
// a text nested tens of thousands of levels deep would overflow the stack.
// Cache files and server replies are both checked.
#ifndef WENDLE_CACHE_XML_NESTING_H_
#define WENDLE_CACHE_XML_NESTING_H_

#include <string_view>

namespace wendle {

// Far beyond any real cache file or reply (they nest four levels).
inline constexpr int kMaxXmlNesting = 256;

// Whether no element of |text| lies deeper than kMaxXmlNesting levels.
// Comments, CDATA sections, declarations and quoted attribute values are
// skipped; a malformed text is judged as far as it can be read.
bool XmlNestingWithinBound(std::string_view text);

}  // namespace wendle

#endif  // WENDLE_CACHE_XML_NESTING_H_
