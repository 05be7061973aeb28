// The few INI operations the host program needs on the library's files:
// reading one value, and removing keys from a section. Section and key names
// compare case-insensitively and blanks around names and values are
// trimmed, as the library's own INI functions do.
#ifndef WENDLE_TOOLS_WENDLE_INI_FILE_H_
#define WENDLE_TOOLS_WENDLE_INI_FILE_H_

#include <string>
#include <vector>

namespace wendle_tool {

// The value of |key| in |section| of the file at |path|; empty when the file,
// the section or the key is missing.
std::string ReadIniValue(const std::string& path, const std::string& section,
                         const std::string& key);

// Removes every line of |keys| in each of |sections| and writes the file
// anew (a temporary file in the same folder, then a rename). Sets *removed to
// the count of lines removed. Returns false with *error on a failure.
bool RemoveIniKeys(const std::string& path, const std::vector<std::string>& sections,
                   const std::vector<std::string>& keys, int* removed, std::string* error);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_INI_FILE_H_
