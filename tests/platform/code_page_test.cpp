// Code-page conversion: the UTF-8 to system code page helper and the
// widening and narrowing behind it, with the system code page GBK.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Gbk;

// The Env's conversions into buffers that hold an earlier text.
std::u16string Wide(Env* env, CodePage code_page, std::string_view text) {
  std::u16string out = u"an earlier text";
  env->ToWide(code_page, text, &out);
  return out;
}
std::string Narrow(Env* env, CodePage code_page, std::u16string_view text) {
  std::string out = "an earlier text";
  env->FromWide(code_page, text, &out);
  return out;
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::string expected;  // in the system code page
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToSystemCodePageTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToSystemCodePageTest, Converts) {
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);  // the default, GBK
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(Utf8ToSystemCodePage(env.get(), GetParam().utf8), GetParam().expected);
}

// Into buffers that still hold an earlier, longer text: the same result.
TEST_P(Utf8ToSystemCodePageTest, ConvertsIntoAReusedBuffer) {
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);
  auto env = Env::NewPlatformEnv();
  std::string out = "an earlier text, longer than any of the cases " + std::string(64, '.');
  std::u16string wide = u"an earlier text, longer than any of the cases " + std::u16string(64, u'.');
  Utf8ToSystemCodePage(env.get(), GetParam().utf8, &out, &wide);
  EXPECT_EQ(out, GetParam().expected);
}

// Widened, the text is what widening the narrow text gives: the characters
// the code page lacks as "?", the rest as the code page reads them.
TEST_P(Utf8ToSystemCodePageTest, WidensAsTheNarrowTextWidens) {
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(Utf8ToSystemCodePageWide(env.get(), GetParam().utf8),
            Wide(env.get(), CodePage::kSystem, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToSystemCodePageTest,
    ::testing::Values(
        Utf8Case{"Empty", "", ""},
        Utf8Case{"Ascii", "Notice 1 <&>", "Notice 1 <&>"},
        Utf8Case{"Chinese", "\xE7\xB3\xBB\xE7\xBB\x9F\xE9\x80\x9A\xE7\x9F\xA5", Gbk("系统通知")},
        Utf8Case{"MixedText", "v2 \xE5\x8D\x87\xE7\xBA\xA7", "v2 " + Gbk("升级")},
        // Thai is not in GBK: each character becomes the default "?".
        Utf8Case{"CharacterGbkLacks", "a\xE0\xB8\x81" "b", "a?b"},
        // A character outside the BMP is two UTF-16 units, each without a GBK form.
        Utf8Case{"OutsideBmpBecomesTwoQuestionMarks", "\xF0\x9F\x98\x80", "??"},
        Utf8Case{"InvalidUtf8BecomesQuestionMark", "a\xFF" "b", "a?b"},
        Utf8Case{"StopsAtFirstZeroByte", std::string("ab\0cd", 5), "ab"},
        // Characters without a code of their own are written as a similar
        // character's code (best fit), as the system does.
        Utf8Case{"PoundBestFit", "\xC2\xA3", "\xA1\xEA"},
        Utf8Case{"YenBestFit", "\xC2\xA5", "\xA3\xA4"},
        Utf8Case{"CentBestFit", "\xC2\xA2", "\xA1\xE9"},
        Utf8Case{"SuperscriptTwoBestFit", "\xC2\xB2", "2"},
        Utf8Case{"CapitalAGraveBestFit", "\xC3\x80", "\xA8\xA4"},
        Utf8Case{"CapitalEAcuteBestFit", "\xC3\x89", "\xA8\xA6"},
        Utf8Case{"CircledIdeographOneBestFit", "\xE3\x8A\x80", "\xD2\xBB"},
        // The user-defined area has codes of its own.
        Utf8Case{"UserDefinedAreaStart", "\xEE\x80\x80", "\xAA\xA1"},
        Utf8Case{"Euro", "\xE2\x82\xAC", "\x80"},
        Utf8Case{"Emoji", "\xF0\x9F\x98\x80", "??"},
        Utf8Case{"ReplacementCharacter", "\xEF\xBF\xBD", "?"},
        // Invalid UTF-8: one "?" per broken sequence, not per byte.
        Utf8Case{"ThreeByteSequenceCutShort", "\xE4\xB8", "?"},
        Utf8Case{"FourByteSequenceCutShort", "\xF0\x9F\x98", "?"},
        Utf8Case{"CutShortBeforeAscii", "\xE4\xB8" "a", "?a"},
        // A sequence the end of the text cuts off takes the rest with it.
        Utf8Case{"CutOffByTheEndTakesTheRest", "a\xE3" "7", "a?"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", "??"},
        Utf8Case{"OverlongNul", "\xC0\x80", "??"},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\x80", "??"},
        Utf8Case{"AboveLastCharacter", "\xF4\x90\x80\x80", "???"},
        Utf8Case{"LoneContinuationBytes", "\x80\xBF", "??"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the certificate component receives of a UTF-8 text: best fit comes
// back as the character written, what GBK lacks as "?".
TEST(CodePageTest, WidensUtf8ThroughTheSystemCodePage) {
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(Utf8ToSystemCodePageWide(env.get(), "\xE7\xB3\xBB\xE7\xBB\x9F a"), u"系统 a");
  EXPECT_EQ(Utf8ToSystemCodePageWide(env.get(), "\xC2\xA3\xC2\xB2\xE2\x82\xAC"), u"\uFFE12\u20AC");
  EXPECT_EQ(Utf8ToSystemCodePageWide(env.get(), "a\xE0\xB8\x81\xF0\x9F\x98\x80" "b"), u"a???b");
  EXPECT_EQ(Utf8ToSystemCodePageWide(env.get(), "\xEE\x80\x80\xEF\xBF\xBD"), u"\uE000?");
  EXPECT_EQ(Utf8ToSystemCodePageWide(env.get(), std::string("x\xFF\0y", 4)), u"x?");
  EXPECT_EQ(Utf8ToSystemCodePageWide(env.get(), ""), u"");
}

TEST(CodePageTest, WidensAndNarrowsTheSystemCodePage) {
  auto env = Env::NewPlatformEnv();
  std::u16string wide = Wide(env.get(), CodePage::kSystem, Gbk("证书"));
  EXPECT_EQ(wide, u"证书");
  EXPECT_EQ(Narrow(env.get(), CodePage::kSystem, u"证书"), Gbk("证书"));
  EXPECT_EQ(Wide(env.get(), CodePage::kThreadAnsi, Gbk("证书")), u"证书");
  EXPECT_EQ(Wide(env.get(), CodePage::kUtf8, "\xE8\xAF\x81"), u"证");
  EXPECT_EQ(Narrow(env.get(), CodePage::kUtf8, u"证"), "\xE8\xAF\x81");
  EXPECT_EQ(Wide(env.get(), CodePage::kUtf8, "x\xC3"), u"x\uFFFD");
}

// Code page 936 read as the system reads it: a lead byte takes the next byte
// along unless it is zero; a pair that is no code is "?".
TEST(CodePageTest, WidensCodePage936AsTheSystemDoes) {
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(Wide(env.get(), CodePage::kSystem, "\x80\xFF"), u"\u20AC\uF8F5");
  EXPECT_EQ(Wide(env.get(), CodePage::kSystem, "\xAA\xA1\xA1\xEA"), u"\uE000\uFFE1");
  EXPECT_EQ(Wide(env.get(), CodePage::kSystem, "\x81"), u"?");
  EXPECT_EQ(Wide(env.get(), CodePage::kSystem, "\x81 a"), u"?a");
  EXPECT_EQ(Wide(env.get(), CodePage::kSystem, std::string("\x81\0a", 3)), std::u16string(u"?\0a", 3));
  EXPECT_EQ(Wide(env.get(), CodePage::kSystem, "\x81\x7F"), u"?");
  // Best fit works one way only: "£" is written as A1 EA, which reads back as "￡".
  EXPECT_EQ(Narrow(env.get(), CodePage::kSystem, u"\u00A3\uE000\u20AC\U0001F600"), "\xA1\xEA\xAA\xA1\x80??");
  EXPECT_EQ(Narrow(env.get(), CodePage::kSystem, u"\xD800x"), "?x");
}

TEST(CodePageTest, Utf8WidensAndNarrowsAsTheSystemDoes) {
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(Wide(env.get(), CodePage::kUtf8, "\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Wide(env.get(), CodePage::kUtf8, "\xED\xA0\x80" "a"), u"\uFFFD\uFFFDa");
  EXPECT_EQ(Wide(env.get(), CodePage::kUtf8, "\xF0\x9F\x98" "a"), u"\uFFFDa");
  EXPECT_EQ(Wide(env.get(), CodePage::kUtf8, "\xF5\x80"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Narrow(env.get(), CodePage::kUtf8, u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A surrogate without its partner is U+FFFD.
  EXPECT_EQ(Narrow(env.get(), CodePage::kUtf8, std::u16string(1, u'\xDC00') + u"a"), "\xEF\xBF\xBD" "a");
}

// Every conversion of code_page.h is a chain of the Env's own ToWide and
// FromWide: an Env that writes "\u00A3" by another best fit ("L") is what
// each of them sees, the exact form included.
TEST(CodePageTest, EveryConversionGoesThroughTheEnvsOwnEntries) {
  class OtherBestFit : public EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    void FromWide(CodePage code_page, std::u16string_view text, std::string* out) override {
      EnvWrapper::FromWide(code_page, text, out);
      if (code_page != CodePage::kSystem) return;
      for (size_t at = out->find("\xA1\xEA"); at != std::string::npos; at = out->find("\xA1\xEA", at)) {
        out->replace(at, 2, "L");
      }
    }
  };
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);
  auto platform = Env::NewPlatformEnv();
  OtherBestFit env(platform.get());
  EXPECT_EQ(Utf8ToSystemCodePage(&env, "1\xC2\xA3"), "1L");
  EXPECT_EQ(Utf8ToSystemCodePageWide(&env, "1\xC2\xA3"), u"1L");
  std::u16string wide = u"unchanged";
  LostCharacter lost{0, 0};
  EXPECT_FALSE(Utf8ToSystemCodePageWideExactly(&env, "1\xEF\xBF\xA1", &wide, &lost));
  EXPECT_EQ(wide, u"unchanged");
  EXPECT_EQ(lost.character, U'\uFFE1');
  EXPECT_EQ(lost.offset, 1u);
  EXPECT_TRUE(Utf8ToSystemCodePageWideExactly(platform.get(), "1\xEF\xBF\xA1", &wide, &lost));
  EXPECT_EQ(wide, u"1\uFFE1");
}

// Texts made of the pieces that take different ways through a converter:
// ASCII, whole two-, three- and four-byte sequences, the lead bytes whose
// second byte has a narrower range, sequences cut short or broken off, lone
// continuation bytes and bytes that start nothing.
std::vector<std::string> MixedUtf8Texts() {
  const std::vector<std::string> pieces = {
      "a", "<", " ", "\xC2\xA3", "\xD0\x96", "\xE7\xB3\xBB", "\xE4\xB8\x80", "\xEF\xBF\xBD",
      "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xEE\x80\x80",
      "\xE3\x8A\x80", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
      "\xE4\xB8", "\xE4", "\xF0\x9F", "\x80", "\xBF", "\xC0", "\xC1\xBF", "\xF5", "\xFF"};
  std::mt19937 random(936);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  std::vector<std::string> texts = pieces;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    texts.push_back(text);
  }
  return texts;
}

// Converting through buffers gives what converting into new strings gives,
// whatever the buffers held before (longer or shorter texts of every kind),
// on the default code page and on another.
TEST(CodePageTest, ConversionIntoABufferGivesWhatTheReturningOneGives) {
  std::vector<std::optional<std::string>> code_pages = {std::nullopt};
#if !defined(_WIN32)
  code_pages.push_back("CP1252");
#endif
  const std::vector<std::string> texts = MixedUtf8Texts();
  for (const auto& setting : code_pages) {
    SCOPED_TRACE(setting.value_or("default"));
    test::ScopedEnvVar code_page("WENDLE_CODEPAGE", setting);
    auto env = Env::NewPlatformEnv();
    std::string out = "an earlier text " + std::string(100, '.');
    std::u16string wide = u"an earlier text " + std::u16string(100, u'.');
    for (const std::string& text : texts) {
      Utf8ToSystemCodePage(env.get(), text, &out, &wide);
      ASSERT_EQ(out, Utf8ToSystemCodePage(env.get(), text))
          << "text: " << ::testing::PrintToString(text);
      for (CodePage to : {CodePage::kSystem, CodePage::kUtf8}) {
        std::u16string fresh_wide;
        env->ToWide(to, text, &wide);
        env->ToWide(to, text, &fresh_wide);
        ASSERT_EQ(wide, fresh_wide) << "text: " << ::testing::PrintToString(text);
        std::string fresh;
        env->FromWide(to, fresh_wide, &out);
        env->FromWide(to, fresh_wide, &fresh);
        ASSERT_EQ(out, fresh) << "text: " << ::testing::PrintToString(text);
      }
    }
  }
}

TEST(CodePageTest, SettingNamesAnotherSystemCodePage) {
#if defined(_WIN32)
  // By design: on Windows the system code page is the system's own setting.
  GTEST_SKIP() << "WENDLE_CODEPAGE is a setting of the POSIX platform layer";
#endif
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", "CP1252");
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(Utf8ToSystemCodePage(env.get(), "caf\xC3\xA9 \xE7\xB3\xBB"), "caf\xE9 ?");
}

// The characters of the basic plane that code page 936 keeps: each has a
// code of its own that reads back as itself. Every other character is
// written by best fit as another one (412 of them) or as the default "?"
// (39,006), or is a surrogate or U+0000. Taken from the tables the system
// ships; the Windows build checks the system's own conversion against it.
struct CodePointRange {
  char32_t first;
  char32_t last;
};
constexpr CodePointRange kKeptByCodePage936[] = {
    {0x0001, 0x007F}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00B0, 0x00B1},
    {0x00B7, 0x00B7}, {0x00D7, 0x00D7}, {0x00E0, 0x00E1}, {0x00E8, 0x00EA},
    {0x00EC, 0x00ED}, {0x00F2, 0x00F3}, {0x00F7, 0x00F7}, {0x00F9, 0x00FA},
    {0x00FC, 0x00FC}, {0x0101, 0x0101}, {0x0113, 0x0113}, {0x011B, 0x011B},
    {0x012B, 0x012B}, {0x0144, 0x0144}, {0x0148, 0x0148}, {0x014D, 0x014D},
    {0x016B, 0x016B}, {0x01CE, 0x01CE}, {0x01D0, 0x01D0}, {0x01D2, 0x01D2},
    {0x01D4, 0x01D4}, {0x01D6, 0x01D6}, {0x01D8, 0x01D8}, {0x01DA, 0x01DA},
    {0x01DC, 0x01DC}, {0x0251, 0x0251}, {0x0261, 0x0261}, {0x02C7, 0x02C7},
    {0x02C9, 0x02CB}, {0x02D9, 0x02D9}, {0x0391, 0x03A1}, {0x03A3, 0x03A9},
    {0x03B1, 0x03C1}, {0x03C3, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F},
    {0x0451, 0x0451}, {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2018, 0x2019},
    {0x201C, 0x201D}, {0x2025, 0x2026}, {0x2030, 0x2030}, {0x2032, 0x2033},
    {0x2035, 0x2035}, {0x203B, 0x203B}, {0x20AC, 0x20AC}, {0x2103, 0x2103},
    {0x2105, 0x2105}, {0x2109, 0x2109}, {0x2116, 0x2116}, {0x2121, 0x2121},
    {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2190, 0x2193}, {0x2196, 0x2199},
    {0x2208, 0x2208}, {0x220F, 0x220F}, {0x2211, 0x2211}, {0x2215, 0x2215},
    {0x221A, 0x221A}, {0x221D, 0x2220}, {0x2223, 0x2223}, {0x2225, 0x2225},
    {0x2227, 0x222B}, {0x222E, 0x222E}, {0x2234, 0x2237}, {0x223D, 0x223D},
    {0x2248, 0x2248}, {0x224C, 0x224C}, {0x2252, 0x2252}, {0x2260, 0x2261},
    {0x2264, 0x2267}, {0x226E, 0x226F}, {0x2295, 0x2295}, {0x2299, 0x2299},
    {0x22A5, 0x22A5}, {0x22BF, 0x22BF}, {0x2312, 0x2312}, {0x2460, 0x2469},
    {0x2474, 0x249B}, {0x2500, 0x254B}, {0x2550, 0x2573}, {0x2581, 0x258F},
    {0x2593, 0x2595}, {0x25A0, 0x25A1}, {0x25B2, 0x25B3}, {0x25BC, 0x25BD},
    {0x25C6, 0x25C7}, {0x25CB, 0x25CB}, {0x25CE, 0x25CF}, {0x25E2, 0x25E5},
    {0x2605, 0x2606}, {0x2609, 0x2609}, {0x2640, 0x2640}, {0x2642, 0x2642},
    {0x3000, 0x3003}, {0x3005, 0x3017}, {0x301D, 0x301E}, {0x3021, 0x3029},
    {0x3041, 0x3093}, {0x309B, 0x309E}, {0x30A1, 0x30F6}, {0x30FC, 0x30FE},
    {0x3105, 0x3129}, {0x3220, 0x3229}, {0x3231, 0x3231}, {0x32A3, 0x32A3},
    {0x338E, 0x338F}, {0x339C, 0x339E}, {0x33A1, 0x33A1}, {0x33C4, 0x33C4},
    {0x33CE, 0x33CE}, {0x33D1, 0x33D2}, {0x33D5, 0x33D5}, {0x4E00, 0x9FA5},
    {0xE000, 0xE864}, {0xF8F5, 0xF8F5}, {0xF92C, 0xF92C}, {0xF979, 0xF979},
    {0xF995, 0xF995}, {0xF9E7, 0xF9E7}, {0xF9F1, 0xF9F1}, {0xFA0C, 0xFA0F},
    {0xFA11, 0xFA11}, {0xFA13, 0xFA14}, {0xFA18, 0xFA18}, {0xFA1F, 0xFA21},
    {0xFA23, 0xFA24}, {0xFA27, 0xFA29}, {0xFE30, 0xFE31}, {0xFE33, 0xFE44},
    {0xFE49, 0xFE52}, {0xFE54, 0xFE57}, {0xFE59, 0xFE66}, {0xFE68, 0xFE6B},
    {0xFF01, 0xFF5E}, {0xFFE0, 0xFFE5},
};

bool KeptByCodePage936(char32_t c) {
  for (const CodePointRange& range : kKeptByCodePage936) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

std::string Utf8Of(char32_t c) {
  std::u16string wide;
  if (c > 0xFFFF) {
    wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    wide += static_cast<char16_t>(c);
  }
  return test::Utf16ToUtf8(wide);
}

// Plain data is verified only where its code-page form is exactly itself:
// every character of the basic plane (surrogates aside) and a sample above
// it, alone and between ASCII neighbours, against the table.
TEST(CodePageTest, ExactFormKeepsExactlyTheCharactersOfTheTable) {
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);
  auto env = Env::NewPlatformEnv();
  int kept = 0;
  std::string differences;
  auto check = [&](char32_t c) {
    const std::string utf8 = "a" + Utf8Of(c) + "b";
    std::u16string wide = u"unchanged";
    LostCharacter lost{0x41, 99};
    const bool exact = Utf8ToSystemCodePageWideExactly(env.get(), utf8, &wide, &lost);
    const bool expected = KeptByCodePage936(c);
    kept += exact ? 1 : 0;
    bool right = exact == expected;
    if (exact) {
      right = right && wide == test::Utf8ToUtf16(utf8);
    } else {
      right = right && wide == u"unchanged" && lost.character == c && lost.offset == 1;
    }
    if (!right && differences.size() < 400) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X ", static_cast<unsigned>(c));
      differences += name;
    }
  };
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) check(c);
  }
  EXPECT_EQ(kept, 24069) << differences;
  for (char32_t c = 0x10000; c <= 0x10FFFF; c += 97) check(c);
  EXPECT_EQ(differences, "");
  EXPECT_EQ(kept, 24069);
}

}  // namespace
}  // namespace wendle
