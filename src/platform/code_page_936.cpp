#include "platform/code_page_936.h"

#include <array>
#include <cstdint>

namespace wendle::cp936 {
namespace {

struct BestFit {
  char16_t character;
  uint16_t code;
};

#include "platform/code_page_936_data.inc"

constexpr uint16_t kDefault = '?';
constexpr unsigned kFirstTrail = 0x40;
constexpr unsigned kLastTrail = 0xFE;

// Each UTF-16 unit's code: the inverse of the rows and single bytes, and the
// best-fit codes. Built by the compiler.
constexpr std::array<uint16_t, 65536> BuildCodes() {
  std::array<uint16_t, 65536> codes{};
  for (auto& code : codes) code = kDefault;
  for (unsigned c = 0; c < 0x80; ++c) codes[c] = static_cast<uint16_t>(c);
  codes[kByte80] = 0x80;
  codes[kByteFF] = 0xFF;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
      if (trail == 0x7F) continue;
      codes[kDoubleByteRows[lead - 0x81][trail - kFirstTrail]] = static_cast<uint16_t>(lead << 8 | trail);
    }
  }
  for (const BestFit& fit : kBestFit) codes[fit.character] = fit.code;
  return codes;
}

constexpr bool RowsAreWhole() {
  for (const auto& row : kDoubleByteRows) {
    for (unsigned i = 0; i <= kLastTrail - kFirstTrail; ++i) {
      if (row[i] == 0) return false;
    }
  }
  return true;
}
static_assert(RowsAreWhole(), "every row holds a character for each trail byte");

constexpr std::array<uint16_t, 65536> kCodes = BuildCodes();

// Every code is one byte that reads back alone (below 0x80, 0x80, 0xFF, or
// the default) or a lead byte with a trail byte: codes written one after
// the other read back one by one, so a character's way through the code
// page and back does not depend on its neighbours.
constexpr bool CodesReadBackAlone() {
  for (uint16_t code : kCodes) {
    if (code < 0x80 || code == 0x80 || code == 0xFF) continue;
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    if (lead < 0x81 || lead > 0xFE || trail < kFirstTrail || trail > kLastTrail || trail == 0x7F) {
      return false;
    }
  }
  return true;
}
static_assert(CodesReadBackAlone(), "every code reads back by itself");

// The character at |pos|, and its length in bytes.
char16_t DecodeAt(std::string_view bytes, size_t pos, size_t* length) {
  const unsigned char byte = static_cast<unsigned char>(bytes[pos]);
  *length = 1;
  if (byte < 0x80) return byte;
  if (byte == 0x80) return kByte80;
  if (byte == 0xFF) return kByteFF;
  if (pos + 1 >= bytes.size() || bytes[pos + 1] == '\0') return kDefault;
  *length = 2;
  const unsigned char trail = static_cast<unsigned char>(bytes[pos + 1]);
  if (trail < kFirstTrail || trail > kLastTrail) return kDefault;
  return kDoubleByteRows[byte - 0x81][trail - kFirstTrail];
}

// Writes |c|'s code at |out| and returns the end of what was written.
char* WriteCode(char16_t c, char* out) {
  const uint16_t code = kCodes[c];
  if (code > 0xFF) *out++ = static_cast<char>(code >> 8);
  *out++ = static_cast<char>(code & 0xFF);
  return out;
}

}  // namespace

std::u16string ToWide(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t length;
    wide.push_back(DecodeAt(bytes, pos, &length));
    pos += length;
  }
  return wide;
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    size_t length;
    const char16_t c = DecodeAt(bytes, pos, &length);
    pos += length;
    // No code of this page stands for a surrogate.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

void FromWide(std::u16string_view text, std::string* out) {
  // No unit has a code of more than two bytes.
  out->resize(text.size() * 2);
  char* const begin = out->data();
  char* p = begin;
  for (char16_t c : text) {
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else {
      p = WriteCode(c, p);
    }
  }
  out->resize(static_cast<size_t>(p - begin));
}

std::string FromWide(std::u16string_view text) {
  std::string out;
  FromWide(text, &out);
  return out;
}

}  // namespace wendle::cp936
