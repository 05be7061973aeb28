// Entries the POSIX INI writer refuses because its reader could never find
// them again, and their neighbours that it takes; the file is in code page
// 936, the default. (The Windows build writes through the system, which has
// rules of its own for these names.)
#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::TempDir;

struct NameCase {
  const char* name;
  const char* section;
  const char* key;
  bool written;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class IniNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(IniNameTest, WrittenOnlyWhenItReadsBack) {
  const NameCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  const std::string before = "[S]\nk=1\n";
  test::WriteFile(path, before);
  auto env = Env::NewPlatformEnv();
  std::string error;
  EXPECT_EQ(env->WriteProfileString(path, c.section, c.key, "]v", &error), c.written);
  if (c.written) {
    EXPECT_EQ(env->ReadProfileString(path, c.section, c.key, 260), "]v");
  } else {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadFileOrEmpty(path), before);
  }
  EXPECT_EQ(env->ReadProfileString(path, "S", "k", 260), "1");
}

TEST(IniWriteRefusalTest, ValueEndingWithLeadByteIsRefused) {
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  const std::string before = "[S]\nk=1\nj=2\n";
  test::WriteFile(path, before);
  auto env = Env::NewPlatformEnv();
  std::string error;
  EXPECT_FALSE(env->WriteProfileString(path, "S", "k", "two\xEF", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadFileOrEmpty(path), before);
  EXPECT_TRUE(env->WriteProfileString(path, "S", "k", "two\xEF\xBC", &error));
  EXPECT_EQ(env->ReadProfileString(path, "S", "k", 260), "two\xEF\xBC");
  EXPECT_EQ(env->ReadProfileString(path, "S", "j", 260), "2");
}

// The profile functions take C strings: what follows a zero byte is not
// written, so the entry reads back as written.
TEST(IniWriteRefusalTest, NamesAndValueEndAtAZeroByte) {
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  auto env = Env::NewPlatformEnv();
  ASSERT_TRUE(env->WriteProfileString(path, std::string("We \0x", 5), std::string("k\0y", 3),
                                      std::string(" a \0b", 5)));
  EXPECT_EQ(test::ReadFileOrEmpty(path), "[We ]\nk= a \n");
  EXPECT_EQ(env->ReadProfileString(path, "We", "k", 260), "a");
}

TEST(IniWriteRefusalTest, FileOfByteOrderMarkOnlyGetsTheSection) {
  TempDir dir;
  const std::string path = dir.Sub("a.ini");
  test::WriteFile(path, "\xEF\xBB\xBF");
  auto env = Env::NewPlatformEnv();
  ASSERT_TRUE(env->WriteProfileString(path, "S", "k", "v"));
  EXPECT_EQ(test::ReadFileOrEmpty(path), "\xEF\xBB\xBF[S]\nk=v\n");
  EXPECT_EQ(env->ReadProfileString(path, "S", "k", 260), "v");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniNameTest,
    ::testing::Values(NameCase{"KeyStartingWithBracket", "S", "[T", false},
                      NameCase{"KeyStartingWithBracketAfterBlank", "S", " [T", false},
                      NameCase{"SectionEndingWithLeadByte", "S\x84", "k2", false},
                      NameCase{"KeyEndingWithLeadByte", "S", "k\xB1", false},
                      NameCase{"KeyWithLeadingBlank", "S", " k2", true},
                      NameCase{"SectionWithTrailingTab", "S\t", "k2", true},
                      NameCase{"InnerBlanks", "S T", "k 2", true},
                      NameCase{"BracketInsideKey", "S", "a[T", true},
                      NameCase{"BracketInSection", "[T", "k2", true},
                      NameCase{"DoubleByteCharacters", "S\xD6\xD0", "k\xCE\xC4", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendle
