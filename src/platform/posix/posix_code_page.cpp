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

void PosixEnv::ToWide(CodePage code_page, std::string_view text, std::u16string* out) {
  // Every supported code page keeps ASCII as it is; the portable converters
  // copy it as they go.
  if (code_page == CodePage::kUtf8) {
    utf8::ToWide(text, out);
  } else if (IsAscii(text)) {
    out->assign(text.begin(), text.end());
  } else if (code_page_936_) {
    *out = cp936::ToWide(text);
  } else if (IconvConverter& converter = Converter(true); !converter.ok()) {
    out->clear();
    for (char c : text) out->push_back(static_cast<unsigned char>(c) < 0x80 ? c : u'\uFFFD');
  } else {
    std::string bytes = converter.Convert(text, 1, std::string_view("\xFD\xFF", 2));
    out->resize(bytes.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) {
      (*out)[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
  }
}

void PosixEnv::FromWide(CodePage code_page, std::u16string_view text, std::string* out) {
  if (code_page != CodePage::kUtf8 && code_page_936_) {
    cp936::FromWide(text, out);
  } else if (IsAscii(text)) {
    out->assign(text.begin(), text.end());
  } else if (code_page == CodePage::kUtf8) {
    *out = utf8::FromWide(text);
  } else if (IconvConverter& converter = Converter(false); !converter.ok()) {
    out->clear();
    for (char16_t c : text) out->push_back(c < 0x80 ? static_cast<char>(c) : '?');
  } else {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    *out = converter.Convert(bytes, 2, "?");
  }
}

}  // namespace wendle
