// Code-page conversion: the UTF-8 to system code page helper and the
// widening and narrowing behind it, with the system code page GBK.
#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Gbk;

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::string expected;  // in the system code page
};

class Utf8ToSystemCodePageTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToSystemCodePageTest, Converts) {
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", std::nullopt);  // the default, GBK
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(Utf8ToSystemCodePage(env.get(), GetParam().utf8), GetParam().expected);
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
        Utf8Case{"StopsAtFirstZeroByte", std::string("ab\0cd", 5), "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePageTest, WidensAndNarrowsTheSystemCodePage) {
  auto env = Env::NewPlatformEnv();
  std::u16string wide = env->ToWide(CodePage::kSystem, Gbk("证书"));
  EXPECT_EQ(wide, u"证书");
  EXPECT_EQ(env->FromWide(CodePage::kSystem, u"证书"), Gbk("证书"));
  EXPECT_EQ(env->ToWide(CodePage::kThreadAnsi, Gbk("证书")), u"证书");
  EXPECT_EQ(env->ToWide(CodePage::kUtf8, "\xE8\xAF\x81"), u"证");
  EXPECT_EQ(env->FromWide(CodePage::kUtf8, u"证"), "\xE8\xAF\x81");
  EXPECT_EQ(env->ToWide(CodePage::kUtf8, "x\xC3"), u"x\uFFFD");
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

}  // namespace
}  // namespace wendle
