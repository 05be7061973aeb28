// UTF-8 as the system's code-page functions read and write it. Portable: no
// OS header, so the same code serves every platform layer and its tests.
#ifndef WENDLE_PLATFORM_UTF8_TEXT_H_
#define WENDLE_PLATFORM_UTF8_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace wendle::utf8 {

// The character at |pos| of |text| and the number of bytes it takes.
// REQUIRES: pos < text.size().
// Each invalid piece gives one U+FFFD, as the system's
// MultiByteToWideChar(CP_UTF8) does:
// - a byte that does not start a sequence (0x80..0xC1, 0xF5..0xFF) alone;
// - a sequence that a byte breaks off (one that does not continue it) from
//   its lead byte up to that byte;
// - a second byte that continues the sequence but puts it out of range (an
//   overlong form, a surrogate, a character above U+10FFFF) together with
//   its lead byte;
// - a sequence longer than what is left of the text: all the rest of the
//   text, whatever its bytes ("\xE3" "7" at the end is one U+FFFD).
struct Decoded {
  char32_t character;
  size_t length;
};
Decoded Decode(std::string_view text, size_t pos);

// Appends |character| (at most U+10FFFF, not a surrogate) as UTF-16.
void AppendUtf16(char32_t character, std::u16string* out);

// MultiByteToWideChar(CP_UTF8, 0): all of |text| to UTF-16, each invalid
// piece as U+FFFD (see Decode), into |*out|, replacing what it held (its
// buffer is reused); or returned.
void ToWide(std::string_view text, std::u16string* out);
std::u16string ToWide(std::string_view text);

// WideCharToMultiByte(CP_UTF8, 0): |text| to UTF-8; a surrogate without its
// partner becomes U+FFFD.
std::string FromWide(std::u16string_view text);

}  // namespace wendle::utf8

#endif  // WENDLE_PLATFORM_UTF8_TEXT_H_
