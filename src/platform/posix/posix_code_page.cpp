// Code-page conversion with iconv, with the system's replacement rules:
// undecodable input becomes U+FFFD, a character the target lacks becomes "?".
#include "platform/posix/iconv_converter.h"
#include "platform/posix/posix_env.h"

namespace wendle {

namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

IconvConverter& PosixEnv::Converter(CodePage code_page, bool to_wide) {
  int index = code_page == CodePage::kUtf8 ? 0 : 1;
  auto& slot = converters_[index][to_wide ? 1 : 0];
  if (!slot) slot = std::make_unique<IconvConverter>(index == 0 ? std::string("UTF-8") : system_charset_, to_wide);
  return *slot;
}

std::u16string PosixEnv::ToWide(CodePage code_page, std::string_view text) {
  std::u16string wide;
  // Every supported code page keeps ASCII as it is.
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  IconvConverter& converter = Converter(code_page, true);
  if (!converter.ok()) {
    for (char c : text) wide.push_back(static_cast<unsigned char>(c) < 0x80 ? c : u'\uFFFD');
    return wide;
  }
  std::string bytes = converter.Convert(text, 1, std::string_view("\xFD\xFF", 2));
  wide.resize(bytes.size() / 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

std::string PosixEnv::FromWide(CodePage code_page, std::u16string_view text) {
  if (IsAscii(text)) return std::string(text.begin(), text.end());
  IconvConverter& converter = Converter(code_page, false);
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  if (!converter.ok()) {
    std::string narrow;
    for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
  }
  return converter.Convert(bytes, 2, "?");
}

}  // namespace wendle
