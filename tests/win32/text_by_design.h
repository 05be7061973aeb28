// The differential tests of the portable text rules (code page 936, UTF-8,
// INI text) against the system's own functions, and the one list of the
// differences that are there by design. Every other difference fails.
//
// By design the POSIX platform layer's INI functions:
//  1. refuse a value holding a line break (CR or LF), so that no value can
//     add lines, keys or sections to a file; the system writes it;
//  2. replace the file atomically (a temporary file, then a rename), where
//     the system rewrites it in place: not visible in a file's contents;
//  3. do not write into a folder that does not exist;
//  4. keep bytes as they are: bytes that are not valid in the code page,
//     where the system reads the file into UTF-16 and back, turning them
//     into "?" (a value holding them compares after the same round trip,
//     in a buffer large enough for the whole value; after a write, a file
//     holding them compares as the system reads the file written here, its
//     own rewrite having replaced them); and every line a write
//     does not change, where the system writes every line anew (so a line
//     that a zero byte cuts loses the rest, and blanks before the zero then
//     no longer count: such lines compare as the system reads the file
//     written here, and with the system's own file only for the names
//     written).
// The code-page converters have no difference by design.
#ifndef WENDLE_TESTS_WIN32_TEXT_BY_DESIGN_H_
#define WENDLE_TESTS_WIN32_TEXT_BY_DESIGN_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace wendle::test {

// |bytes| as printable ASCII, other bytes as \xNN, for a failure message.
inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    if (run > 8) {  // a long value: its run of one byte, counted
      out += "{" + std::to_string(run) + " x " + Printable(bytes.substr(i, 1)) + "}";
      i += run - 1;
      continue;
    }
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline std::string Printable(std::u16string_view units) {
  std::string out;
  for (char16_t c : units) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(c));
    out += hex;
  }
  return out;
}

}  // namespace wendle::test

#endif  // WENDLE_TESTS_WIN32_TEXT_BY_DESIGN_H_
