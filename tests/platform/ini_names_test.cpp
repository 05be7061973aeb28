// Names the POSIX INI writer refuses because its reader could never find
// them again, and their neighbours that it takes. (The Windows build writes
// through the system, which has rules of its own for these names.)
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

INSTANTIATE_TEST_SUITE_P(
    Cases, IniNameTest,
    ::testing::Values(NameCase{"KeyWithLeadingBlank", "S", " k2", false},
                      NameCase{"KeyWithTrailingTab", "S", "k2\t", false},
                      NameCase{"SectionWithLeadingBlank", " S", "k2", false},
                      NameCase{"NewSectionWithTrailingBlank", "T ", "k2", false},
                      NameCase{"KeyStartingWithBracket", "S", "[T", false},
                      NameCase{"InnerBlanks", "S T", "k 2", true},
                      NameCase{"BracketInsideKey", "S", "a[T", true},
                      NameCase{"BracketInSection", "[T", "k2", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendle
