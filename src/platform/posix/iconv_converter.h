// An open iconv descriptor between a byte charset and UTF-16LE.
#ifndef WENDLE_PLATFORM_POSIX_ICONV_CONVERTER_H_
#define WENDLE_PLATFORM_POSIX_ICONV_CONVERTER_H_

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace wendle {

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

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_ICONV_CONVERTER_H_
