#include "cache/cache_text.h"

#include <string_view>

#include "cache/cache_document.h"

namespace wendle {
namespace {

// Printable ASCII and control bytes (printed as character references),
// with no "&" and no blank at an end or next to another: TinyXML prints
// and reads such a text back unchanged without being asked.
bool PlainlySafe(const std::string& value) {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.back() == ' ') return false;
  char previous = '\0';
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte >= 0x80 || c == '&' || (c == ' ' && previous == ' ')) return false;
    previous = c;
  }
  return true;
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
