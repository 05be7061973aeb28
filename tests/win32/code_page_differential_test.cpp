// The portable converters of code page 936 and UTF-8 (the POSIX platform
// layer's) against the system's MultiByteToWideChar and WideCharToMultiByte
// in the same process: every UTF-16 unit, a sample of the characters above
// U+FFFF, every one- and two-byte sequence of code page 936, every short
// UTF-8 sequence over the bytes that matter, and thousands of random texts.
// See text_by_design.h: the converters have no difference by design.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/code_page_936.h"
#include "platform/utf8_text.h"
#include "text_by_design.h"

namespace wendle {
namespace {

using test::Printable;

// One call into a buffer large enough for any result.
std::u16string SystemToWide(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  std::u16string out(bytes.size() + 8, u'\0');
  int n = ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()),
                                reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

std::string SystemFromWide(UINT code_page, std::u16string_view text) {
  if (text.empty()) return {};
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  std::string out(text.size() * 3 + 8, '\0');
  int n = ::WideCharToMultiByte(code_page, 0, units, static_cast<int>(text.size()), out.data(),
                                static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

// Counts differences and keeps the first few for the failure message.
class Differences {
 public:
  void Add(const std::string& what) {
    if (count_++ < 12) first_ += what + "\n";
  }
  int count() const { return count_; }
  const std::string& first() const { return first_; }

 private:
  int count_ = 0;
  std::string first_;
};

// Compares every conversion of one UTF-8 text.
void CompareUtf8(std::string_view utf8, Differences* d) {
  std::u16string wide = SystemToWide(CP_UTF8, utf8);
  std::u16string ours = utf8::ToWide(utf8);
  if (ours != wide) d->Add("UTF-8 " + Printable(utf8) + ": " + Printable(ours) + "vs " + Printable(wide));
  std::string narrow = SystemFromWide(936, wide);
  std::string ours_narrow = cp936::FromWide(ours);
  if (ours_narrow != narrow) {
    d->Add("UTF-8 to 936 " + Printable(utf8) + ": " + Printable(ours_narrow) + " vs " +
           Printable(narrow));
  }
}

TEST(CodePage936DifferentialTest, EveryUtf16UnitNarrowsAsTheSystemDoes) {
  Differences d;
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    std::u16string unit(1, static_cast<char16_t>(c));
    std::string system = SystemFromWide(936, unit);
    std::string ours = cp936::FromWide(unit);
    if (ours != system) d.Add("U+" + Printable(unit) + ": " + Printable(ours) + " vs " + Printable(system));
    std::string system_utf8 = SystemFromWide(CP_UTF8, unit);
    if (utf8::FromWide(unit) != system_utf8) d.Add("UTF-8 of U+" + Printable(unit));
    if (c < 0xD800 || c > 0xDFFF) CompareUtf8(system_utf8, &d);
  }
  EXPECT_EQ(d.count(), 0) << d.first();
}

TEST(CodePage936DifferentialTest, CharactersAboveTheBasicPlane) {
  Differences d;
  for (char32_t c = 0x10000; c <= 0x10FFFF; c += 97) {
    std::u16string wide;
    utf8::AppendUtf16(c, &wide);
    std::string system_utf8 = SystemFromWide(CP_UTF8, wide);
    if (utf8::FromWide(wide) != system_utf8) d.Add("UTF-8 of " + Printable(wide));
    if (cp936::FromWide(wide) != SystemFromWide(936, wide)) d.Add("936 of " + Printable(wide));
    CompareUtf8(system_utf8, &d);
  }
  EXPECT_EQ(d.count(), 0) << d.first();
}

TEST(CodePage936DifferentialTest, EveryOneAndTwoByteSequenceWidensAsTheSystemDoes) {
  Differences d;
  for (unsigned lead = 0; lead <= 0xFF; ++lead) {
    std::string one(1, static_cast<char>(lead));
    if (cp936::ToWide(one) != SystemToWide(936, one)) d.Add("936 " + Printable(one));
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      // The pair alone, and followed by a letter (so a zero trail byte shows).
      for (std::string bytes : {one + static_cast<char>(trail), one + static_cast<char>(trail) + "a"}) {
        std::u16string system = SystemToWide(936, bytes);
        std::u16string ours = cp936::ToWide(bytes);
        if (ours != system) d.Add("936 " + Printable(bytes) + ": " + Printable(ours) + "vs " + Printable(system));
        if (cp936::ToUtf8(bytes) != SystemFromWide(CP_UTF8, system)) d.Add("936 to UTF-8 " + Printable(bytes));
      }
    }
  }
  EXPECT_EQ(d.count(), 0) << d.first();
}

// Every sequence of up to four bytes drawn from bytes at the edges of UTF-8's
// ranges: each lead byte kind, each continuation range, ASCII and zero.
TEST(CodePage936DifferentialTest, EveryShortUtf8SequenceOverEdgeBytes) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  Differences d;
  std::vector<std::string> texts{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (unsigned char b : edges) longer.push_back(t + static_cast<char>(b));
    }
    for (const std::string& t : longer) CompareUtf8(t, &d);
    texts.swap(longer);
  }
  EXPECT_EQ(d.count(), 0) << d.first();
}

TEST(CodePage936DifferentialTest, RandomTexts) {
  std::mt19937 random(936);
  // Pieces: ASCII, Chinese, best-fit characters, the user-defined area,
  // compatibility ideographs, the euro, characters code page 936 lacks,
  // characters above U+FFFF, and raw bytes (mostly invalid UTF-8).
  const char32_t characters[] = {'a', ' ', '=', 0x4E2D, 0x6587, 0x00A3, 0x00A5, 0x00B2, 0x00C0,
                                 0x3280, 0xE000, 0xE765, 0xF92C, 0xFA0C, 0x20AC, 0x0E01, 0xFFFD,
                                 0x1F600, 0x10FFFF, 0x00E9, 0x0410, 0xFF21};
  Differences d;
  for (int i = 0; i < 5000; ++i) {
    std::string utf8;
    const int pieces = static_cast<int>(random() % 12);
    for (int p = 0; p < pieces; ++p) {
      if (random() % 3 == 0) {
        utf8.push_back(static_cast<char>(random() % 256));
      } else {
        std::u16string wide;
        utf8::AppendUtf16(characters[random() % std::size(characters)], &wide);
        utf8 += utf8::FromWide(wide);
      }
    }
    CompareUtf8(utf8, &d);
    // The same bytes read as code page 936.
    if (cp936::ToWide(utf8) != SystemToWide(936, utf8)) d.Add("936 " + Printable(utf8));
    if (cp936::ToUtf8(utf8) != SystemFromWide(CP_UTF8, SystemToWide(936, utf8))) {
      d.Add("936 to UTF-8 " + Printable(utf8));
    }
  }
  EXPECT_EQ(d.count(), 0) << d.first();
}

// Which characters the code page keeps exactly (verification refuses the
// others): the portable converter's way there and back, the system's way
// there and back, and the system's own answer, WideCharToMultiByte with
// WC_NO_BEST_FIT_CHARS and the used-default flag, agree on every character
// of the basic plane and a sample above it. (The library asks the Env for
// the way there and back, which is the system's on Windows.)
TEST(CodePage936DifferentialTest, TheSameCharactersAreKeptExactly) {
  Differences d;
  int kept = 0;
  auto compare = [&](const std::u16string& wide) {
    const std::string utf8 = utf8::FromWide(wide);
    const bool portable = cp936::ToWide(cp936::FromWide(utf8::ToWide(utf8))) == wide;
    const bool round_trip = SystemToWide(936, SystemFromWide(936, wide)) == wide;
    BOOL used_default = FALSE;
    char narrow[16];
    const int n = ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS,
                                        reinterpret_cast<const wchar_t*>(wide.data()),
                                        static_cast<int>(wide.size()), narrow, sizeof narrow,
                                        nullptr, &used_default);
    const bool no_best_fit = n > 0 && !used_default;
    kept += portable ? 1 : 0;
    if (portable != round_trip || portable != no_best_fit) {
      d.Add(Printable(wide) + ": portable " + std::to_string(portable) + ", round trip " +
            std::to_string(round_trip) + ", no best fit " + std::to_string(no_best_fit));
    }
  };
  for (unsigned c = 1; c <= 0xFFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) compare(std::u16string(1, static_cast<char16_t>(c)));
  }
  EXPECT_EQ(kept, 24069);
  for (char32_t c = 0x10000; c <= 0x10FFFF; c += 97) {
    std::u16string wide;
    utf8::AppendUtf16(c, &wide);
    compare(wide);
  }
  EXPECT_EQ(kept, 24069);
  EXPECT_EQ(d.count(), 0) << d.first();
}

}  // namespace
}  // namespace wendle
