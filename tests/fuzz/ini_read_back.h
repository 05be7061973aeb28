// What reading an INI value back gives for a value that was written: the
// value up to its first zero byte (the profile functions take C strings),
// without blanks (space, tab) at its ends, without one pair of surrounding
// double or single quotes, cut to |buffer_size| - 1 bytes.
#ifndef WENDLE_TESTS_FUZZ_INI_READ_BACK_H_
#define WENDLE_TESTS_FUZZ_INI_READ_BACK_H_

#include <string>
#include <string_view>

namespace wendle::fuzz {

inline std::string IniReadBack(std::string_view value, size_t buffer_size) {
  value = value.substr(0, value.find('\0'));
  const size_t begin = value.find_first_not_of(" \t");
  value = begin == std::string_view::npos ? std::string_view()
                                          : value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (buffer_size == 0) return {};
  return std::string(value.substr(0, buffer_size - 1));
}

}  // namespace wendle::fuzz

#endif  // WENDLE_TESTS_FUZZ_INI_READ_BACK_H_
