#include "text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

namespace wendle_tool {

std::string ToTerminal(const std::string& text) {
  const char* from = std::getenv("WENDLE_CODEPAGE");
  if (from == nullptr || from[0] == '\0') from = "CP936";
  const char* to = nl_langinfo(CODESET);
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(text.data());
  size_t src_left = text.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || dst_left == 0) break;
    // Undecodable or unrepresentable: one "?" and go on.
    ++src;
    --src_left;
    *dst++ = '?';
    --dst_left;
  }
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

int DisplayWidth(const std::string& text) {
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = p + text.size();
  int width = 0;
  while (p < end) {
    wchar_t wc;
    size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
    // A zero byte reports length 0, and an error leaves the state unspecified. Both are stepped
    // over by one byte, counted as one column, with the state cleared.
    if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      ++width;
      ++p;
      state = std::mbstate_t{};
      continue;
    }
    int w = wcwidth(wc);
    // Wide characters add 2, combining marks 0; unprintable ones, where wcwidth gives -1, add 1.
    width += w < 0 ? 1 : w;
    p += n;
  }
  return width;
}

}  // namespace wendle_tool
