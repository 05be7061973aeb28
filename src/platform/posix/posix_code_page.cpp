// Code-page conversion with iconv, with the system's replacement rules:
// undecodable input becomes U+FFFD, a character the target lacks becomes "?".
#include <iconv.h>

#include <cerrno>

#include "platform/posix/posix_env.h"

namespace wendle {

// One open iconv descriptor between a byte charset and UTF-16LE.
class IconvConverter {
 public:
  IconvConverter(const std::string& charset, bool to_wide)
      : to_wide_(to_wide),
        cd_(to_wide ? ::iconv_open("UTF-16LE", charset.c_str())
                    : ::iconv_open(charset.c_str(), "UTF-16LE")) {}
  ~IconvConverter() {
    if (ok()) ::iconv_close(cd_);
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts |in|; on undecodable input skips |skip| bytes and appends
  // |replacement| to the output.
  std::string Convert(std::string_view in, size_t skip, std::string_view replacement) {
    std::string out;
    out.resize(in.size() * 2 + 16);
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t used = 0;
    while (src_left > 0) {
      char* dst = out.data() + used;
      size_t dst_left = out.size() - used;
      size_t r = ::iconv(cd_, &src, &src_left, &dst, &dst_left);
      used = out.size() - dst_left;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (a sequence cut at the end): replace and go on.
      size_t n = std::min(skip, src_left);
      src += n;
      src_left -= n;
      if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      out.replace(used, replacement.size(), replacement);
      used += replacement.size();
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

  bool to_wide() const { return to_wide_; }

 private:
  bool to_wide_;
  iconv_t cd_;
};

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
