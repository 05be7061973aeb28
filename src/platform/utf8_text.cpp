#include "platform/utf8_text.h"

namespace wendle::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// The length returned is at least 1 even for bad input, which is what lets ToWide's loop reach the
// end.
Decoded Decode(std::string_view text, size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = s[pos];
  if (lead < 0x80) return {lead, 1};
  size_t more;
  char32_t c;
  // The range the second byte must lie in for the sequence to stay valid.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacement, 1};
  }
  // A sequence that the end of the text cuts off takes the rest of the text
  // with it, whatever those bytes are, as the system's conversion does.
  if (text.size() - pos <= more) return {kReplacement, text.size() - pos};
  // From here the whole sequence lies inside the text, so the loop needs no bounds check.
  size_t length = 1;
  for (size_t i = 1; i <= more; ++i) {
    // The byte that breaks the sequence is not counted and is decoded afresh: E3 81 37 gives one
    // U+FFFD for two bytes, then "7".
    if (!IsContinuation(s[pos + i])) return {kReplacement, length};
    const unsigned char byte = s[pos + i];
    ++length;
    // Here the bad byte is counted: E0 80 80 gives one U+FFFD for E0 80 and another for the last
    // 80.
    if (i == 1 && (byte < low || byte > high)) return {kReplacement, length};
    // For E2 82 AC, c runs 0x2, 0x82, 0x20AC.
    c = (c << 6) | (byte & 0x3F);
  }
  return {c, length};
}

void AppendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
    // DE00.
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

void ToWide(std::string_view text, std::u16string* out) {
  // No piece of UTF-8 gives more units than it has bytes.
  out->resize(text.size());
  char16_t* const begin = out->data();
  char16_t* p = begin;
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      *p++ = byte;
      ++pos;
      continue;
    }
    // A whole three-byte sequence (every Chinese character) is read here,
    // with the ranges Decode checks: no overlong form (E0 needs A0..BF
    // next), no surrogate (ED needs 80..9F next).
    if (byte >= 0xE0 && byte <= 0xEF && text.size() - pos > 2) {
      const unsigned char second = static_cast<unsigned char>(text[pos + 1]);
      const unsigned char third = static_cast<unsigned char>(text[pos + 2]);
      const unsigned char low = byte == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = byte == 0xED ? 0x9F : 0xBF;
      if (second >= low && second <= high && IsContinuation(third)) {
        *p++ = static_cast<char16_t>((byte & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F));
        pos += 3;
        continue;
      }
    }
    const Decoded d = Decode(text, pos);
    pos += d.length;
    if (d.character < 0x10000) {
      *p++ = static_cast<char16_t>(d.character);
    } else {
      const char32_t c = d.character - 0x10000;
      *p++ = static_cast<char16_t>(0xD800 | (c >> 10));
      *p++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
  }
  out->resize(static_cast<size_t>(p - begin));
}

std::u16string ToWide(std::string_view text) {
  std::u16string wide;
  ToWide(text, &wide);
  return wide;
}

std::string FromWide(std::u16string_view text) {
  std::string out;
  // Three bytes per unit is the most needed, since a surrogate pair makes four bytes from two
  // units.
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

}  // namespace wendle::utf8
