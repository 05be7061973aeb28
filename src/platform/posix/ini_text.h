// The INI file rules of the system's profile functions, over the text of a
// whole file. A file is read as the system reads it: a line ends at LF, CR
// LF or a lone CR; blanks (space, tab, VT, FF and the byte 0x1A) around a
// line, a key and a value do not count; "[name]" starts a section, its name
// everything up to the last "]"; any other line that is not blank is a key,
// with the value after its first "=" or, without "=", an empty value; a name
// or a value ends at a zero byte; section and key names compare without
// regard to ASCII case; only the first section of a name is searched, and
// its first key of a name counts. In code page 936 the bytes group into
// characters as the system groups them (cp936::CharacterLength), so a trail
// byte that looks like "]" or "=" is part of its character; bytes that are
// not valid in the code page are kept as they are, where the system would
// have replaced them.
#ifndef WENDLE_PLATFORM_POSIX_INI_TEXT_H_
#define WENDLE_PLATFORM_POSIX_INI_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace wendle {

// How the bytes of an INI text group into characters.
enum class IniCharset {
  kSingleByte,   // one byte each (a code page read through iconv)
  kCodePage936,  // lead and trail bytes of code page 936
};

// What GetPrivateProfileStringA with an empty default leaves in a buffer of
// |buffer_size| bytes for |key| of |section|, up to its zero: "" for a
// missing section or key; one pair of surrounding quotes (" or ') stripped;
// a value longer than |buffer_size| - 1 bytes cut to the whole characters
// that fit. As the system does, a quoted value whose closing quote is cut
// off exactly loses its last character ("abc" in a buffer of 4 gives "ab").
std::string ReadIniValue(std::string_view text, std::string_view section, std::string_view key,
                         size_t buffer_size, IniCharset charset);

// |text| with |key| of |section| set to |value|, each taken up to its first
// zero byte as the system takes its C strings: the first matching key line
// (also one without "=") is replaced, else the key is added after the
// section's last entry, else the section is appended with the key. Every
// other line is kept byte for byte. New lines follow the file's own line
// ends (CR LF when its first line has one).
// REQUIRES: IsWritableIniEntry(section, key, value, charset).
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value, IniCharset charset);

// Why SetIniValue may not take these names and value (up to their zero
// bytes) in a file of |charset|, as a short phrase; null when it may.
// Refused: a CR or LF anywhere, "]" in the section, an empty key or one
// holding "=", and entries that could never be read back: a key starting
// (after blanks) with "[", and in code page 936 a name or value ending with
// a lead byte.
const char* IniEntryRefusal(std::string_view section, std::string_view key,
                            std::string_view value, IniCharset charset = IniCharset::kSingleByte);

// Why SetIniValues may not take |writes| of |section|: the refusal of the
// first entry IniEntryRefusal refuses, whose place in |writes| goes to
// *refused (when not null); null when every entry may be written.
const char* IniWritesRefusal(std::string_view section, const std::vector<ProfileWrite>& writes,
                             IniCharset charset, size_t* refused);

// |text| after SetIniValue of each of |writes| in turn: the bytes that one
// WriteProfileString after another would leave.
// REQUIRES: IniWritesRefusal(section, writes, charset, ...) is null.
std::string SetIniValues(std::string text, std::string_view section,
                         const std::vector<ProfileWrite>& writes, IniCharset charset);

// Whether SetIniValue may take these names and value.
bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value,
                        IniCharset charset = IniCharset::kSingleByte);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_INI_TEXT_H_
