// Code page 936 (GBK), the system code page of the systems the library
// serves, converted as the system's MultiByteToWideChar and
// WideCharToMultiByte convert it without flags: from tables generated from
// Windows' own mappings (code_page_936_data.inc), best fit and the
// user-defined area (U+E000..U+E765) included. Portable: no OS header, no
// state; each function returns a new string the caller owns, or fills one
// the caller passes in.
#ifndef WENDLE_PLATFORM_CODE_PAGE_936_H_
#define WENDLE_PLATFORM_CODE_PAGE_936_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace wendle::cp936 {

// Whether |byte| leads a double-byte code (0x81..0xFE).
inline bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// The number of bytes of the character at |pos| of |bytes|, as the system
// reads it: 2 for a lead byte followed by a byte other than zero, else 1.
// REQUIRES: pos < bytes.size().
inline size_t CharacterLength(std::string_view bytes, size_t pos) {
  return IsLeadByte(static_cast<unsigned char>(bytes[pos])) && pos + 1 < bytes.size() &&
                 bytes[pos + 1] != '\0'
             ? 2
             : 1;
}

// All of |bytes| to UTF-16. A lead byte with a byte that is no trail byte
// (or at the end, or before a zero byte) is "?" (the pair counts as one
// character unless the second byte is zero).
std::u16string ToWide(std::string_view bytes);

// All of |bytes| to UTF-8 in one pass, as ToWide and then UTF-8.
std::string ToUtf8(std::string_view bytes);

// |text| to code page 936; a UTF-16 unit without a code (a surrogate, so
// every character above U+FFFF is "??") becomes "?". Into |*out|,
// replacing what it held (its buffer is reused); or returned.
void FromWide(std::u16string_view text, std::string* out);
std::string FromWide(std::u16string_view text);

}  // namespace wendle::cp936

#endif  // WENDLE_PLATFORM_CODE_PAGE_936_H_
