// What reading an INI value back gives for a value that was written, as the
// system's profile functions do it: the value up to its first zero byte
// (they take C strings), without blanks (space, tab, VT, FF, 0x1A) at its
// ends, without one pair of surrounding double or single quotes, cut to the
// whole characters that fit |buffer_size| - 1 bytes. Characters are those
// of code page 936: a lead byte and the byte after it are one.
#ifndef WENDLE_TESTS_FUZZ_INI_READ_BACK_H_
#define WENDLE_TESTS_FUZZ_INI_READ_BACK_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page_936.h"

namespace wendle::fuzz {

inline bool IsIniBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

// The characters of |text|, each as its bytes.
inline std::vector<std::string_view> Cp936Characters(std::string_view text) {
  std::vector<std::string_view> chars;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = cp936::CharacterLength(text, pos);
    chars.push_back(text.substr(pos, length));
    pos += length;
  }
  return chars;
}

inline std::string IniReadBack(std::string_view value, size_t buffer_size) {
  if (buffer_size == 0) return {};
  std::vector<std::string_view> chars = Cp936Characters(value.substr(0, value.find('\0')));
  auto blank = [](std::string_view c) { return c.size() == 1 && IsIniBlank(c[0]); };
  size_t begin = 0;
  size_t end = chars.size();
  while (begin < end && blank(chars[begin])) ++begin;
  while (end > begin && blank(chars[end - 1])) --end;
  if (end - begin >= 2 && (chars[begin] == "\"" || chars[begin] == "'") &&
      chars[end - 1] == chars[begin]) {
    ++begin;
    --end;
  }
  std::string out;
  for (size_t i = begin; i < end && out.size() + chars[i].size() <= buffer_size - 1; ++i) {
    out.append(chars[i]);
  }
  return out;
}

}  // namespace wendle::fuzz

#endif  // WENDLE_TESTS_FUZZ_INI_READ_BACK_H_
