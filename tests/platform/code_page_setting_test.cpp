// WENDLE_CODEPAGE naming a code page iconv does not know: the default GBK
// is used, and the log says so once a process.
#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "test_env.h"

namespace wendle {
namespace {

TEST(CodePageSettingTest, UnknownCodePageIsSaidOnceAndGbkUsed) {
#if defined(_WIN32)
  GTEST_SKIP() << "WENDLE_CODEPAGE is a setting of the POSIX platform layer";
#endif
  test::LogCapture log;
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", "NO-SUCH-CODEPAGE");
  for (int i = 0; i < 3; ++i) {
    auto env = Env::NewPlatformEnv();
    EXPECT_EQ(Utf8ToSystemCodePage(env.get(), "\xE7\xB3\xBB\xE7\xBB\x9F"), test::Gbk("系统"));
  }
  const std::string said =
      "[PosixEnv]WENDLE_CODEPAGE \"NO-SUCH-CODEPAGE\" is not a known code page: ignored, CP936 "
      "used.";
  EXPECT_TRUE(log.Has(2, said)) << log.Text();
  std::string text = log.Text();
  EXPECT_EQ(text.find(said), text.rfind(said)) << "said more than once:\n" << text;
}

TEST(CodePageSettingTest, KnownCodePageSaysNothing) {
  test::LogCapture log;
  test::ScopedEnvVar code_page("WENDLE_CODEPAGE", "CP1252");
  auto env = Env::NewPlatformEnv();
  EXPECT_FALSE(log.Has("WENDLE_CODEPAGE")) << log.Text();
}

}  // namespace
}  // namespace wendle
