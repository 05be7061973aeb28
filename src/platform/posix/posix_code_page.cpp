// Code-page conversion with the system's replacement rules: undecodable
// input becomes U+FFFD, a character the target lacks becomes "?". UTF-8 and
// code page 936 are converted by the portable converters, exactly as the
// system does; any other system code page goes through iconv.
#include <cctype>

#include "platform/code_page_936.h"
#include "platform/posix/iconv_converter.h"
#include "platform/posix/posix_env.h"
#include "platform/utf8_text.h"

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

bool IsCodePage936(const std::string& charset) {
  std::string name;
  for (char c : charset) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return name == "CP936" || name == "936" || name == "MS936" || name == "WINDOWS-936";
}

IconvConverter& PosixEnv::Converter(bool to_wide) {
  auto& slot = converters_[to_wide ? 1 : 0];
  if (!slot) slot = std::make_unique<IconvConverter>(system_charset_, to_wide);
  return *slot;
}

std::u16string PosixEnv::ToWide(CodePage code_page, std::string_view text) {
  // Every supported code page keeps ASCII as it is.
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  if (code_page == CodePage::kUtf8) return utf8::ToWide(text);
  if (code_page_936_) return cp936::ToWide(text);
  std::u16string wide;
  IconvConverter& converter = Converter(true);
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
  if (code_page == CodePage::kUtf8) return utf8::FromWide(text);
  if (code_page_936_) return cp936::FromWide(text);
  IconvConverter& converter = Converter(false);
  if (!converter.ok()) {
    std::string narrow;
    for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
  }
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return converter.Convert(bytes, 2, "?");
}

std::string PosixEnv::FromUtf8(CodePage code_page, std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  if (code_page != CodePage::kUtf8 && code_page_936_) return cp936::FromUtf8(text);
  return FromWide(code_page, ToWide(CodePage::kUtf8, text));
}

std::u16string PosixEnv::Utf8ThroughCodePageToWide(CodePage code_page, std::string_view text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  // UTF-16 from UTF-8 holds no lone surrogate, so UTF-8 takes it back whole.
  if (code_page == CodePage::kUtf8) return utf8::ToWide(text);
  if (code_page_936_) return cp936::Utf8ThroughToWide(text);
  return ToWide(code_page, FromUtf8(code_page, text));
}

void PosixEnv::FromUtf8Into(CodePage code_page, std::string_view text, std::string* out) {
  if (code_page != CodePage::kUtf8 && code_page_936_) {
    cp936::FromUtf8Into(text, out);  // copies ASCII as it goes
  } else if (IsAscii(text)) {
    out->assign(text);
  } else {
    *out = FromWide(code_page, ToWide(CodePage::kUtf8, text));
  }
}

}  // namespace wendle
