// A bound on the nesting of XML texts, checked before TinyXML parses them:
// its parser, and the walks over a parsed tree, recurse once per level, so
// a text nested tens of thousands of levels deep would overflow the stack.
// Cache files and server replies are both checked.
#ifndef WENDLE_NOTICE_XML_NESTING_H_
#define WENDLE_NOTICE_XML_NESTING_H_

#include <string>
#include <string_view>

namespace wendle {

// Far beyond any real cache file or reply (they nest four levels).
inline constexpr int kMaxXmlNesting = 256;

// A copy of an XML text up to its first zero byte, followed by four zero
// bytes. TinyXML steps over a whole UTF-8 sequence after its lead byte, also
// past the terminating zero when the text ends inside one; the extra zero
// bytes keep that read inside the buffer. Parse this copy, not the original.
class PaddedXmlText {
 public:
  explicit PaddedXmlText(std::string_view text);
  explicit PaddedXmlText(std::string&& text);
  const char* c_str() const { return buffer_.c_str(); }
  // The text's length, without the zero bytes.
  size_t size() const { return buffer_.size() - 3; }

 private:
  std::string buffer_;
};

// The encoding TinyXML is told to read a text in.
enum class XmlReading {
  kDetectEncoding,  // from a byte-order mark or the first declaration
  kUtf8,            // UTF-8, whatever the text declares
};

// Where TinyXML's parser stops in a text that it does not read whole, as
// XmlNestingDepth reads the text.
struct XmlReadStop {
  // The offset in the text of the node that the parser could not finish
  // (the "<" of a tag, the start of a text), of the text that follows the
  // last top-level node, or of the text's end where elements were still
  // open there.
  size_t offset = 0;
  // The elements that the stop leaves unfinished: their content, or their
  // start tag, was cut short. TinyXML keeps each of them in the tree it
  // builds, as the last child of the one before (the first as the last
  // node of the document): they are the tree's last element at each level,
  // from the top down.
  int unfinished = 0;
};

// How deep TinyXML's parser nests elements when it parses |text| as
// |reading| says: the deepest level at which it opens an element, a
// top-level element being level 1. The text is read by TinyXML's own rules,
// so the count stops where TinyXML's parser stops. Counting ends once
// |limit| is passed; the result is then limit + 1. When |stop| is not null,
// it receives where the parser stops (XmlReadStop; for a text that TinyXML
// reads whole its values mean nothing), and where counting ended at the
// element that passed |limit|, that element's offset.
int XmlNestingDepth(const PaddedXmlText& text, int limit,
                    XmlReading reading = XmlReading::kDetectEncoding,
                    XmlReadStop* stop = nullptr);

}  // namespace wendle

#endif  // WENDLE_NOTICE_XML_NESTING_H_
