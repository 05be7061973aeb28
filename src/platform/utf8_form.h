// The form of UTF-8 text, as both the verification and the cache writer
// judge it.
#ifndef WENDLE_PLATFORM_UTF8_FORM_H_
#define WENDLE_PLATFORM_UTF8_FORM_H_

#include <cstddef>
#include <string_view>

namespace wendle {

// The length of the well-formed UTF-8 sequence at |p| (1 to 4), or 0 when
// none starts there: a stray continuation byte, a sequence cut short by
// |end|, an overlong form, a surrogate, or a code point above U+10FFFF.
// REQUIRES: p < end.
inline size_t WellFormedUtf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  auto continuation = [&](const unsigned char* at, unsigned char low = 0x80,
                          unsigned char high = 0xBF) {
    return at < end && *at >= low && *at <= high;
  };
  const unsigned char lead = *p;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(p + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 needs A0..BF (no overlong form), ED 80..9F (no surrogate).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(p + 1, low, high) && continuation(p + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 needs 90..BF (no overlong form), F4 80..8F (up to U+10FFFF).
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(p + 1, low, high) && continuation(p + 2) && continuation(p + 3) ? 4 : 0;
  }
  return 0;
}

// Whether |text| is well-formed UTF-8: no stray continuation byte, no
// sequence cut short, no overlong form, no surrogate, nothing above
// U+10FFFF. A zero byte is U+0000 and well formed.
bool IsWellFormedUtf8(std::string_view text);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_UTF8_FORM_H_
