// The INI file rules of the system's profile functions, over the text of a
// whole file: sections and keys compared without regard to ASCII case,
// blanks around keys and values trimmed, one pair of surrounding quotes
// stripped from a value read, every other line kept as it stands.
#ifndef WENDLE_PLATFORM_POSIX_INI_TEXT_H_
#define WENDLE_PLATFORM_POSIX_INI_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace wendle {

// The value of |key| in the first section named |section|, or nothing when
// the section or key is missing.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// |text| with |key| of |section| set to |value|: the first matching key line
// is replaced, else the key is added after the section's last entry, else
// the section is appended with the key. New lines follow the file's own line
// ends (CR LF when its first line has one).
// REQUIRES: no CR or LF in section, key or value; no "]" in section; no "=" in key.
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// Why SetIniValue may not take these names and value, as a short phrase;
// null when it may.
const char* IniEntryRefusal(std::string_view section, std::string_view key,
                            std::string_view value);

// Whether SetIniValue may take these names and value.
bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_INI_TEXT_H_
