#include "cache/cache_text.h"

#include <cctype>
#include <string_view>

#include "cache/cache_document.h"
#include "platform/utf8_form.h"

namespace wendle {
namespace {

// Texts that TinyXML prints and reads back unchanged, told without asking
// it: well-formed UTF-8 with no "&", no zero byte, no blank at an end or
// next to another, not starting with U+FEFF, U+FFFE or U+FFFF (which its
// reader skips as byte-order marks), and no byte above 0x7F that the C
// library counts as white space (its reader's test), and not white space
// alone, even as character references (the reader drops such a text).
// Other control characters are printed as character references and come
// back.
bool PlainlySafe(std::string_view value) {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.back() == ' ') return false;
  const std::string_view start = value.substr(0, 3);
  if (start == "\xEF\xBB\xBF" || start == "\xEF\xBF\xBE" || start == "\xEF\xBF\xBF") return false;
  char previous = '\0';
  bool all_white = true;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || c == '&' || (c == ' ' && previous == ' ')) return false;
    const bool white = std::isspace(byte) != 0;
    if (byte >= 0x80 && white) return false;
    all_white = all_white && white;
    previous = c;
  }
  return !all_white && IsWellFormedUtf8(value);
}

bool CdataCanHold(std::string_view value) {
  return value.find("]]>") == std::string_view::npos &&
         value.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
}

}  // namespace

bool PlainTextRoundTrips(const std::string& value) {
  if (PlainlySafe(value)) return true;
  // One element printed as the cache file prints it; the byte-order mark
  // makes TinyXML read it as UTF-8, as the file's declaration does.
  std::string xml = "\xEF\xBB\xBF<x>";
  TiXmlBase::EncodeString(value, &xml);
  xml += "</x>";
  TiXmlDocument doc;
  if (!ParseXmlText(xml, &doc)) return false;
  const TiXmlElement* element = doc.FirstChildElement();
  const TiXmlNode* child = element != nullptr ? element->FirstChild() : nullptr;
  // The readers take a text as its Value(): up to its first zero byte.
  std::string_view back =
      child != nullptr && child->ToText() != nullptr ? std::string_view(child->Value()) : "";
  return back == value;
}

std::unique_ptr<TiXmlText> NewCacheText(const std::string& value) {
  auto text = std::make_unique<TiXmlText>(value);
  if (!PlainTextRoundTrips(value) && CdataCanHold(value)) text->SetCDATA(true);
  return text;
}

}  // namespace wendle
