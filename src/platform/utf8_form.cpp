/*
 * Walks the text one sequence at a time: the lead byte fixes the length and the range allowed for
 * the second byte, and the first bad sequence ends the walk with false. Empty text passes.
 */
#include "platform/utf8_form.h"

#include <cstddef>

namespace wendle {

bool IsWellFormedUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // fails without a read past it.
  auto continuation = [&](const unsigned char* at, unsigned char low = 0x80,
                          unsigned char high = 0xBF) {
    return at < end && *at >= low && *at <= high;
  };
  while (p < end) {
    const unsigned char lead = *p;
    size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = continuation(p + 1) ? 2 : 0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      // E0 needs A0..BF (no overlong form), ED 80..9F (no surrogate).
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      length = continuation(p + 1, low, high) && continuation(p + 2) ? 3 : 0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // F0 needs 90..BF (no overlong form), F4 80..8F (up to U+10FFFF).
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      length = continuation(p + 1, low, high) && continuation(p + 2) && continuation(p + 3) ? 4 : 0;
    }
    // Zero marks a broken sequence and also a lead byte that no branch takes: 0x80..0xC1 and
    // 0xF5..0xFF.
    if (length == 0) return false;
    p += length;
  }
  return true;
}

}  // namespace wendle
