#include "platform/code_page_936.h"

#include <array>
#include <cstdint>

#include "platform/utf8_text.h"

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

// The UTF-16 unit that |c| reads back as after it was written in this code
// page: itself, its best-fit character, or "?".
char16_t ThroughCodePage(char16_t c) {
  const uint16_t code = kCodes[c];
  if (code < 0x80) return static_cast<char16_t>(code);
  if (code == 0x80) return kByte80;
  if (code == 0xFF) return kByteFF;
  return kDoubleByteRows[(code >> 8) - 0x81][(code & 0xFF) - kFirstTrail];
}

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

void AppendCode(char16_t c, std::string* out) {
  const uint16_t code = kCodes[c];
  if (code > 0xFF) out->push_back(static_cast<char>(code >> 8));
  out->push_back(static_cast<char>(code & 0xFF));
}

// Writes |c|'s code at |out| and returns the end of what was written.
char* WriteCode(char16_t c, char* out) {
  const uint16_t code = kCodes[c];
  if (code > 0xFF) *out++ = static_cast<char>(code >> 8);
  *out++ = static_cast<char>(code & 0xFF);
  return out;
}

}  // namespace

std::u16string Utf8ThroughToWide(std::string_view utf8) {
  std::u16string wide;
  wide.resize(utf8.size());
  char16_t* out = wide.data();
  size_t pos = 0;
  while (pos < utf8.size()) {
    const unsigned char byte = static_cast<unsigned char>(utf8[pos]);
    if (byte < 0x80) {
      *out++ = byte;
      ++pos;
      continue;
    }
    utf8::Decoded d = utf8::Decode(utf8, pos);
    pos += d.length;
    if (d.character > 0xFFFF) {
      // Two surrogates, neither with a code. Four bytes give two units.
      *out++ = kDefault;
      *out++ = kDefault;
    } else {
      *out++ = ThroughCodePage(static_cast<char16_t>(d.character));
    }
  }
  wide.resize(static_cast<size_t>(out - wide.data()));
  return wide;
}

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

std::string FromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) AppendCode(c, &out);
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const unsigned char byte = static_cast<unsigned char>(utf8[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    utf8::Decoded d = utf8::Decode(utf8, pos);
    pos += d.length;
    if (d.character > 0xFFFF) {
      // Two surrogates, neither with a code.
      AppendCode(static_cast<char16_t>(0xD800 | ((d.character - 0x10000) >> 10)), &out);
      AppendCode(static_cast<char16_t>(0xDC00 | (d.character & 0x3FF)), &out);
    } else {
      AppendCode(static_cast<char16_t>(d.character), &out);
    }
  }
  return out;
}

void FromUtf8Into(std::string_view utf8, std::string* out) {
  // No piece of UTF-8 gives more than two bytes per byte it takes: a single
  // byte at most one code, a sequence of two to four bytes one code or (four
  // bytes) two surrogates of one byte each.
  out->resize(utf8.size() * 2);
  char* const begin = out->data();
  char* p = begin;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  size_t pos = 0;
  while (pos < size) {
    const unsigned char byte = s[pos];
    if (byte < 0x80) {
      *p++ = static_cast<char>(byte);
      ++pos;
      continue;
    }
    // A whole three-byte sequence (every Chinese character) is read here,
    // with the ranges utf8::Decode checks: no overlong form (E0 needs A0..BF
    // next), no surrogate (ED needs 80..9F next).
    if (byte >= 0xE0 && byte <= 0xEF && size - pos > 2) {
      const unsigned char second = s[pos + 1];
      const unsigned char third = s[pos + 2];
      const unsigned char low = byte == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = byte == 0xED ? 0x9F : 0xBF;
      if (second >= low && second <= high && (third & 0xC0) == 0x80) {
        p = WriteCode(static_cast<char16_t>((byte & 0x0F) << 12 | (second & 0x3F) << 6 |
                                            (third & 0x3F)),
                      p);
        pos += 3;
        continue;
      }
    }
    utf8::Decoded d = utf8::Decode(utf8, pos);
    pos += d.length;
    if (d.character > 0xFFFF) {
      p = WriteCode(static_cast<char16_t>(0xD800 | ((d.character - 0x10000) >> 10)), p);
      p = WriteCode(static_cast<char16_t>(0xDC00 | (d.character & 0x3FF)), p);
    } else {
      p = WriteCode(static_cast<char16_t>(d.character), p);
    }
  }
  out->resize(static_cast<size_t>(p - begin));
}

}  // namespace wendle::cp936
