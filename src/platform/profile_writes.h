// Writing a list of INI entries one WriteProfileString after another, as the
// system's profile functions on Windows write them.
#ifndef WENDLE_PLATFORM_PROFILE_WRITES_H_
#define WENDLE_PLATFORM_PROFILE_WRITES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/env.h"

namespace wendle {

// Env::WriteProfileStrings through |env|'s own IsWritableProfileEntry and
// WriteProfileString: every entry is checked before the first write, so a
// refused entry leaves the file untouched; then each is written in turn, so
// a failure on the file leaves the writes before it made. *failed and
// *error as Env::WriteProfileStrings says. (Inline: the tests' Env that
// writes lists as Windows does uses it without the library's code.)
inline bool WriteProfileStringsKeyByKey(Env* env, const std::string& path,
                                        const std::string& section,
                                        const std::vector<ProfileWrite>& writes, size_t* failed,
                                        std::string* error) {
  if (failed != nullptr) *failed = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (!env->IsWritableProfileEntry(section, writes[i].key, writes[i].value, error)) {
      if (failed != nullptr) *failed = i;
      return false;
    }
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    if (!env->WriteProfileString(path, section, writes[i].key, writes[i].value, error)) {
      if (failed != nullptr) *failed = i;
      return false;
    }
  }
  return true;
}

}  // namespace wendle

#endif  // WENDLE_PLATFORM_PROFILE_WRITES_H_
