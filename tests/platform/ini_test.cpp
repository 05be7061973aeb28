// The INI facility keeps the rules of the system's profile functions; one
// table of reads and one of writes, run against this system's Env.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "platform/env.h"
#include "test_env.h"

namespace wendle {
namespace {

using namespace std::string_literals;
using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

struct ReadCase {
  const char* name;
  const char* file;  // nullptr: no file
  const char* section;
  const char* key;
  size_t buffer;
  const char* expected;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsAsTheSystemDoes) {
  const ReadCase& c = GetParam();
  TempDir dir;
  std::string path = dir.Sub("a.ini");
  if (c.file != nullptr) WriteFile(path, c.file);
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(env->ReadProfileString(path, c.section, c.key, c.buffer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"NoFile", nullptr, "S", "k", 260, ""},
        ReadCase{"Plain", "[S]\nk=v\n", "S", "k", 260, "v"},
        ReadCase{"MissingSection", "[T]\nk=v\n", "S", "k", 260, ""},
        ReadCase{"MissingKey", "[S]\nj=v\n", "S", "k", 260, ""},
        ReadCase{"CaseInsensitiveNames", "[wendlehead]\nLASTTIME=x\n", "WendleHead", "lastTime", 260, "x"},
        ReadCase{"BlanksTrimmed", "  [ S ]  \n  k  =  v w  \n", "S", "k", 260, "v w"},
        ReadCase{"QuotesStripped", "[S]\nk=\"a b\"\n", "S", "k", 260, "a b"},
        ReadCase{"SingleQuotesStripped", "[S]\nk='a'\n", "S", "k", 260, "a"},
        ReadCase{"UnpairedQuoteKept", "[S]\nk=\"a\n", "S", "k", 260, "\"a"},
        ReadCase{"CrLfLineEnds", "[S]\r\nk=v\r\n", "S", "k", 260, "v"},
        ReadCase{"FirstKeyWins", "[S]\nk=1\nk=2\n", "S", "k", 260, "1"},
        ReadCase{"KeyOfOtherSectionIgnored", "[T]\nk=1\n[S]\nj=2\n", "S", "k", 260, ""},
        ReadCase{"KeyOfLaterSectionIgnored", "[S]\nj=1\n[T]\nk=2\n", "S", "k", 260, ""},
        ReadCase{"EqualsInValueKept", "[S]\nk=a=b\n", "S", "k", 260, "a=b"},
        ReadCase{"EmptyValue", "[S]\nk=\n", "S", "k", 260, ""},
        ReadCase{"CutToBufferMinusOne", "[S]\nk=abcdef\n", "S", "k", 4, "abc"},
        ReadCase{"Utf8BomBeforeFirstSection", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", 260, "v"},
        ReadCase{"LastLineWithoutEnd", "[S]\nk=v", "S", "k", 260, "v"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hand-edited files: lines the library never writes, read as the system
// reads them.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, IniReadTest,
    ::testing::Values(
        // A section's name runs up to the last "]" of its line.
        ReadCase{"SecondBracketBelongsToTheName", "[WLAN]]\nk=v\n", "WLAN]", "k", 260, "v"},
        ReadCase{"SecondBracketMakesAnotherSection", "[WLAN]]\nk=v\n", "WLAN", "k", 260, ""},
        ReadCase{"TextAfterTheLastBracketIgnored", "[S] x\nk=v\n", "S", "k", 260, "v"},
        // A line without "=" is a key with an empty value: it hides a later one.
        ReadCase{"KeyWithoutEqualsIsEmpty", "[S]\nk\nk=v\n", "S", "k", 260, ""},
        ReadCase{"BracketWithoutCloseIsAKey", "[S]\n[x\nk=v\n", "S", "k", 260, "v"},
        // A lone CR ends a line.
        ReadCase{"LoneCrEndsTheValue", "[S]\rk=a\rb=c\r", "S", "k", 260, "a"},
        ReadCase{"LineAfterLoneCr", "[S]\rk=a\rb=c\r", "S", "b", 260, "c"},
        ReadCase{"VerticalTabFormFeedAnd1ATrimmed", "[S]\nk=\v v \f\x1A\n", "S", "k", 260, "v"},
        // A quoted value whose closing quote just does not fit loses one more
        // character, as the system's copy does.
        ReadCase{"QuotedValueInExactBuffer", "[S]\nk=\"abc\"\n", "S", "k", 4, "ab"},
        ReadCase{"QuotedValueInLargerBuffer", "[S]\nk=\"abc\"\n", "S", "k", 5, "abc"},
        ReadCase{"QuotedValueCutShort", "[S]\nk=\"abcdef\"\n", "S", "k", 4, "abc"},
        // Code page 936: a value is cut on whole characters, and a trail
        // byte is no "]" or "=".
        ReadCase{"CutOnWholeCharacters", "[S]\nk=\xD6\xD0\xCE\xC4\n", "S", "k", 4, "\xD6\xD0"},
        ReadCase{"TrailByteIsNoBracket", "[S]\n[\xB0]\nk=v\n", "S", "k", 260, "v"},
        ReadCase{"TrailByteIsNoEquals", "[S]\n\xB0=k=v\n", "S", "\xB0", 260, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniReadTest, ZeroByteEndsNameAndValue) {
  TempDir dir;
  std::string path = dir.Sub("a.ini");
  WriteFile(path, "[S]\nk=ab\0cd\nj\0x=v\n"s);
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(env->ReadProfileString(path, "S", "k", 260), "ab");
  EXPECT_EQ(env->ReadProfileString(path, "S", "j", 260), "v");
}

TEST(IniReadTest, LongValueCutAtBothBufferSizes) {
  TempDir dir;
  std::string path = dir.Sub("a.ini");
  WriteFile(path, "[S]\nk=" + std::string(3000, 'x') + "\n");
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(env->ReadProfileString(path, "S", "k", 260).size(), 259u);
  EXPECT_EQ(env->ReadProfileString(path, "S", "k", 2600).size(), 2599u);
}

// A file's text as far as its layout is the library's to decide: the one
// place where the write table differs by design. On POSIX systems the
// library writes the file itself and every byte counts. On Windows the
// system's WritePrivateProfileStringA lays the file out (CR LF line ends, no
// blank lines, a replaced key keeps its spelling), so the comparison leaves
// those out there; what reads back is the same on both.
std::string Layout(const std::string& text) {
#if defined(_WIN32)
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t equals = line.find('=');
    if (line[0] != '[' && line[0] != ';' && line[0] != '#' && equals != std::string::npos) {
      std::string key = line.substr(0, equals);
      key.erase(key.find_last_not_of(" \t") + 1);
      key.erase(0, key.find_first_not_of(" \t"));
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      line = key + line.substr(equals);
    }
    out += line + "\n";
  }
  return out;
#else
  return text;
#endif
}

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  bool written;
  const char* after;  // the whole file afterwards
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, WritesAsTheSystemDoes) {
  const WriteCase& c = GetParam();
  TempDir dir;
  std::string path = dir.Sub("a.ini");
  if (c.before != nullptr) WriteFile(path, c.before);
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(env->WriteProfileString(path, c.section, c.key, c.value), c.written);
  EXPECT_EQ(Layout(ReadFileOrEmpty(path)), Layout(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"CreatesFile", nullptr, "S", "k", "v", true, "[S]\nk=v\n"},
        WriteCase{"ReplacesValue", "[S]\nk=old\nj=1\n", "S", "k", "new", true, "[S]\nk=new\nj=1\n"},
        WriteCase{"ReplacesCaseInsensitively", "[s]\nK = old\n", "S", "k", "new", true, "[s]\nk=new\n"},
        WriteCase{"AddsKeyAfterLastEntry", "[S]\na=1\n\n[T]\nb=2\n", "S", "k", "v", true,
                  "[S]\na=1\nk=v\n\n[T]\nb=2\n"},
        WriteCase{"AddsSection", "[T]\nb=2\n", "S", "k", "v", true, "[T]\nb=2\n[S]\nk=v\n"},
        WriteCase{"AddsSectionAfterLastLineWithoutEnd", "[T]\nb=2", "S", "k", "v", true,
                  "[T]\nb=2\n[S]\nk=v\n"},
        WriteCase{"KeepsCrLf", "[S]\r\na=1\r\n", "S", "k", "v", true, "[S]\r\na=1\r\nk=v\r\n"},
        WriteCase{"KeepsOtherLines", "; note\n[S]\n# x\nk=1\n", "S", "k", "2", true,
                  "; note\n[S]\n# x\nk=2\n"},
        WriteCase{"EmptyValue", "[S]\nk=1\n", "S", "k", "", true, "[S]\nk=\n"},
        WriteCase{"RefusesLineFeedInValue", "[S]\nk=1\n", "S", "k", "a\n[T]\nx=y", false, "[S]\nk=1\n"},
        WriteCase{"RefusesCarriageReturnInValue", "[S]\nk=1\n", "S", "k", "a\rb", false, "[S]\nk=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    HandEdited, IniWriteTest,
    ::testing::Values(
        WriteCase{"ReplacesKeyWithoutEquals", "[S]\nk\nj=1\n", "S", "k", "v", true,
                  "[S]\nk=v\nj=1\n"},
        WriteCase{"SecondBracketSectionIsAnother", "[WLAN]]\nk=a\n", "WLAN", "k", "v", true,
                  "[WLAN]]\nk=a\n[WLAN]\nk=v\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines a lone CR ends and values a zero byte ends are rewritten as the
// system reads them; what reads back is compared (the system lays the
// file out anew).
TEST(IniWriteTest, LoneCrAndZeroByteLinesReadBackAsWritten) {
  TempDir dir;
  std::string path = dir.Sub("a.ini");
  WriteFile(path, "[S]\rk=a\rb=c\0d\rz=1"s);
  auto env = Env::NewPlatformEnv();
  ASSERT_TRUE(env->WriteProfileString(path, "S", "b", "v"));
  ASSERT_TRUE(env->WriteProfileString(path, "S", "n", "w"));
  EXPECT_EQ(env->ReadProfileString(path, "S", "k", 260), "a");
  EXPECT_EQ(env->ReadProfileString(path, "S", "b", 260), "v");
  EXPECT_EQ(env->ReadProfileString(path, "S", "z", 260), "1");
  EXPECT_EQ(env->ReadProfileString(path, "S", "n", 260), "w");
}

TEST(IniWriteTest, WriteIntoMissingFolderFails) {
  TempDir dir;
  auto env = Env::NewPlatformEnv();
  EXPECT_FALSE(env->WriteProfileString(dir.Sub("missing/a.ini"), "S", "k", "v"));
  EXPECT_FALSE(test::FileExists(dir.Sub("missing")));
}

TEST(IniWriteTest, WrittenValueReadsBack) {
  TempDir dir;
  std::string path = dir.Sub("a.ini");
  auto env = Env::NewPlatformEnv();
  ASSERT_TRUE(env->WriteProfileString(path, "AdapterCacheData", "NoticeServerURL", "http://h/p?id="));
  ASSERT_TRUE(env->WriteProfileString(path, "WendleHead", "lastTime", "2024-03-01 12:00:00"));
  EXPECT_EQ(env->ReadProfileString(path, "AdapterCacheData", "NoticeServerURL", 2600), "http://h/p?id=");
  EXPECT_EQ(env->ReadProfileString(path, "WendleHead", "lastTime", 260), "2024-03-01 12:00:00");
}

TEST(ReplaceFileTest, FailedReplaceLeavesOldFileAndNoTemporary) {
  TempDir dir;
  std::string path = dir.Sub("data.xml");
  WriteFile(path, "old");
  auto env = Env::NewPlatformEnv();
  ASSERT_TRUE(env->ReplaceFile(path, "new"));
  EXPECT_EQ(ReadFileOrEmpty(path), "new");
  // A directory in the way of the rename makes the replacement fail.
  std::string blocked = dir.Sub("blocked");
  WriteFile(blocked + "/inside", "x");
  EXPECT_FALSE(env->ReplaceFile(blocked, "data"));
  EXPECT_EQ(ReadFileOrEmpty(blocked + "/inside"), "x");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // data.xml and blocked, no temporary left behind
}

#if !defined(_WIN32)
// Other users keep the read access they had: the replacement takes the
// replaced file's mode, not the private mode of a new temporary.
TEST(ReplaceFileTest, ReplacedFileKeepsItsMode) {
  TempDir dir;
  std::string path = dir.Sub("quillane.ini");
  auto env = Env::NewPlatformEnv();
  for (auto mode : {fs::perms(0644), fs::perms(0604)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    WriteFile(path, "[WLAN]\nAdapterServerCert=old\n");
    fs::permissions(path, mode);
    ASSERT_TRUE(env->ReplaceFile(path, "[WLAN]\nAdapterServerCert=new\n"));
    EXPECT_EQ(ReadFileOrEmpty(path), "[WLAN]\nAdapterServerCert=new\n");
    EXPECT_EQ(fs::status(path).permissions(), mode);
  }
}
#endif

}  // namespace
}  // namespace wendle
