// ZandorLogLib.dll on Windows: lines reach "<module>.log" in the folder of
// ZANDOR_LOG_DIR byte for byte (no text-mode line ends), and a file that
// would grow past its bound is rotated, replacing the older copies.
#include <gtest/gtest.h>

#include <string>

#include "test_env.h"
#include "zandor_log.h"

namespace {

using wendle::test::ReadFileOrEmpty;
using wendle::test::ScopedEnvVar;
using wendle::test::TempDir;

TEST(WindowsLogTest, LinesAreWrittenAsGivenAndRotated) {
  TempDir dir;
  std::string folder = dir.path() + "\\logs";
  ScopedEnvVar log_dir("ZANDOR_LOG_DIR", folder);
  ScopedEnvVar max_bytes("ZANDOR_LOG_MAX_BYTES", "400");
  ScopedEnvVar level("ZANDOR_LOG_LEVEL", "1");
  ASSERT_EQ(LogInitializeA("WinLogTest"), 0);
  ASSERT_EQ(LogOutputA("WinLogTest", "WendleOpt", 7, 3, "[Test]gbk \xCF\xB5 line %d\n", 1), 0);
  std::string text = ReadFileOrEmpty(folder + "\\WinLogTest.log");
  EXPECT_NE(text.find(" WinLogTest WendleOpt:7 L3 [Test]gbk \xCF\xB5 line 1\n\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // Enough lines for more than four files of 400 bytes: three old copies stay.
  for (int i = 0; i < 40; ++i) LogOutputA("WinLogTest", "WendleOpt", 8, 3, "rotation line %02d", i);
  LogFlushA();
  for (const char* suffix : {".1", ".2", ".3"}) {
    EXPECT_FALSE(ReadFileOrEmpty(folder + "\\WinLogTest.log" + suffix).empty()) << suffix;
  }
  EXPECT_TRUE(ReadFileOrEmpty(folder + "\\WinLogTest.log.4").empty());
  EXPECT_NE(ReadFileOrEmpty(folder + "\\WinLogTest.log").find("rotation line 39"),
            std::string::npos);
  // The log's file is released for the folder to go.
  ScopedEnvVar elsewhere("ZANDOR_LOG_DIR", dir.path() + "\\other");
  LogInitializeA("WinLogTest");
}

}  // namespace
