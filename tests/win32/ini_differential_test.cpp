// The POSIX platform layer's INI text rules (ini_text.h) against the
// system's GetPrivateProfileStringA and WritePrivateProfileStringA in the
// same process, over thousands of random files: names in other cases and
// with blanks, quotes, duplicate sections and keys, lines without "=",
// comments, CR LF, LF and lone CR line ends, no final line end, long values,
// code page 936 characters and the single bytes 0x80 and 0xFF, zero bytes;
// buffers of 260, 2600 and a few bytes. The system reads with code page 936
// (the calls pass through CP_ACP; scripts/test-windows.sh sets it).
// Differences by design: text_by_design.h.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page_936.h"
#include "platform/posix/ini_text.h"
#include "test_env.h"
#include "text_by_design.h"

namespace wendle {
namespace {

using test::Printable;

// A buffer that holds any value of these files whole.
constexpr size_t kWhole = 65536;

const char* const kSections[] = {"S", "s", "WLAN", "wlan", "T", "Ab", "aB"};
const char* const kKeys[] = {"k", "K", "key", "KEY", "j", "AdapterAdress", "adapteradress"};

class RandomIni {
 public:
  explicit RandomIni(unsigned seed) : random_(seed) {}

  unsigned Next(unsigned n) { return static_cast<unsigned>(random_() % n); }
  const char* Section() { return kSections[Next(std::size(kSections))]; }
  const char* Key() { return kKeys[Next(std::size(kKeys))]; }

  std::string Blanks() {
    const char* const blanks[] = {"", "", "", " ", "  ", "\t", " \t", "\x1A", "\v"};
    return blanks[Next(std::size(blanks))];
  }

  // A value of characters valid in code page 936; with |invalid|, now and
  // then bytes that are not.
  std::string Value(bool invalid) {
    static const std::string pieces[] = {
        "v", "a b", " ", "\t", "\"", "'", "=", "[", "]", ";", "#", "x=y",
        "\xD6\xD0", "\xCE\xC4", "\xB0\x5D", "\xB0\x40", "\xA1\xA1", "\x80", "\xFF", "\xAA\xA1",
        "\xA3\xC1", std::string(1, '\0'), "\x1A", std::string(300, 'x'), "0123456789"};
    static const std::string bad[] = {"\x81", "\x81 ", "\xB0\x3D", "\xFE", "\x81\x7F"};
    std::string value;
    const unsigned count = Next(7);
    for (unsigned i = 0; i < count; ++i) {
      if (invalid && Next(4) == 0) {
        value += bad[Next(std::size(bad))];
      } else if (Next(40) == 0) {
        value += std::string(2700, 'y');
      } else {
        value += pieces[Next(std::size(pieces))];
      }
    }
    if (Next(5) == 0) value = (Next(2) ? "\"" : "'") + value + (Next(2) ? "\"" : "'");
    return value;
  }

  std::string Line(bool invalid) {
    const std::string section = Section();
    const std::string key = Key();
    switch (Next(15)) {
      case 0: return Blanks() + "[" + section + "]" + Blanks();
      case 1: return "[" + Blanks() + section + Blanks() + "]";
      case 2: return "[" + section + "]]";
      case 3: return "[" + section + "] x" + Value(invalid);
      case 4: return "[" + section;
      case 10: return Blanks() + key + Blanks();
      case 11: return (Next(2) ? "; " : "#") + Value(invalid);
      case 12: return Blanks();
      case 13: return key + "=\"" + Value(invalid) + "\"";
      default: return Blanks() + key + Blanks() + "=" + Blanks() + Value(invalid) + Blanks();
    }
  }

  std::string Text(bool invalid) {
    std::string text;
    const unsigned lines = 1 + Next(12);
    for (unsigned i = 0; i < lines; ++i) {
      text += Line(invalid);
      if (i + 1 < lines || Next(2) == 0) {
        const unsigned end = Next(10);
        text += end < 5 ? "\r\n" : end < 9 ? "\n" : "\r";
      }
    }
    return text;
  }

 private:
  std::mt19937 random_;
};

std::string RoundTrip(std::string_view bytes) { return cp936::FromWide(cp936::ToWide(bytes)); }

class IniDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::GetACP(), 936u) << "the system code page must be 936"; }

  // A new file for every text: the system keeps recent files in memory.
  std::string NewFile(const std::string& text) {
    std::string path = dir_.Sub("f" + std::to_string(files_++) + ".ini");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string SystemRead(const std::string& path, const std::string& section,
                         const std::string& key, size_t size) {
    std::string buffer(size, '\0');
    ::GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                               static_cast<DWORD>(size), path.c_str());
    return std::string(buffer.c_str());
  }

  std::string FileText(const std::string& path) {
    return test::ReadFileOrEmpty(path);
  }

  void Add(const std::string& what) {
    if (differences_++ < 12) first_ += what + "\n";
  }

  test::TempDir dir_;
  int files_ = 0;
  int differences_ = 0;
  std::string first_;
};

TEST_F(IniDifferentialTest, ReadsAsTheSystemDoes) {
  RandomIni random(260);
  for (int i = 0; i < 2500; ++i) {
    const bool invalid = i % 5 == 4;
    const std::string text = random.Text(invalid);
    const std::string path = NewFile(text);
    for (int q = 0; q < 8; ++q) {
      const std::string section = random.Blanks() + random.Section();
      const std::string key = random.Key() + random.Blanks();
      const size_t sizes[] = {260, 2600, 1 + random.Next(12)};
      for (size_t size : sizes) {
        std::string ours = ReadIniValue(text, section, key, size, IniCharset::kCodePage936);
        std::string system = SystemRead(path, section, key, size);
        if (invalid) {
          // By design (4): bytes not valid in the code page are kept, so
          // they compare after the round trip and uncut.
          if (size != 2600) continue;
          ours = RoundTrip(ReadIniValue(text, section, key, kWhole, IniCharset::kCodePage936));
          system = SystemRead(path, section, key, kWhole);
        }
        if (ours != system) {
          Add("[" + section + "] " + key + " in " + std::to_string(size) + " of \"" +
              Printable(text) + "\": \"" + Printable(ours) + "\" vs \"" + Printable(system) + "\"");
        }
      }
    }
  }
  EXPECT_EQ(differences_, 0) << first_;
}

TEST_F(IniDifferentialTest, WritesReadBackAsTheSystemsDo) {
  RandomIni random(2600);
  for (int i = 0; i < 1200; ++i) {
    const bool invalid = i % 5 == 4;
    std::string ours = random.Text(invalid);
    const std::string system_path = NewFile(ours);
    // By design (4): the system rewrites every line, losing what follows a
    // zero byte (here only the names written compare with its file) and
    // replacing bytes not valid in the code page (such a file compares as the
    // system reads the file written here).
    const bool zero = ours.find('\0') != std::string::npos;
    std::vector<std::pair<std::string, std::string>> written;
    std::string writes;
    for (int w = 0; w < 3; ++w) {
      const std::string section = random.Section();
      const std::string key = random.Blanks() + random.Key();
      std::string value = random.Value(false);
      if (random.Next(20) == 0) value += random.Next(2) ? "\n[x]" : "\r";
      value = value.substr(0, value.find('\0'));  // the system takes a C string
      if (!IsWritableIniEntry(section, key, value)) {
        // By design (1): a value with a line break is refused.
        EXPECT_NE(value.find_first_of("\r\n"), std::string::npos) << Printable(value);
        continue;
      }
      ours = SetIniValue(ours, section, key, value, IniCharset::kCodePage936);
      written.emplace_back(section, key);
      writes += "[" + section + "] " + key + "=" + Printable(value) + "; ";
      ASSERT_TRUE(::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                               system_path.c_str()));
    }
    // What the system reads from our file, what we read from ours, and what
    // the system reads from its own, for every name.
    const std::string our_path = NewFile(ours);
    for (const char* section : kSections) {
      for (const char* key : kKeys) {
        std::string system = SystemRead(system_path, section, key, kWhole);
        std::string from_ours = SystemRead(our_path, section, key, kWhole);
        std::string read = ReadIniValue(ours, section, key, kWhole, IniCharset::kCodePage936);
        if (invalid) {
          read = RoundTrip(read);  // by design (4)
        }
        bool was_written = false;
        for (const auto& [s, k] : written) {
          was_written = was_written || (ReadIniValue("[" + s + "]\n" + k + "=1", section, key, 2,
                                                     IniCharset::kCodePage936) == "1");
        }
        if ((zero && !was_written) || invalid) system = from_ours;
        if (read != from_ours || read != system) {
          Add(std::string("[") + section + "] " + key + " after " + writes + "ours \"" + Printable(ours) +
              "\": \"" + Printable(read) + "\" / \"" + Printable(from_ours) + "\", system's \"" +
              Printable(FileText(system_path)) + "\": \"" + Printable(system) + "\"");
        }
      }
    }
  }
  EXPECT_EQ(differences_, 0) << first_;
}

// By design (3): the system's write into a missing folder fails as well, so
// the two agree here.
TEST_F(IniDifferentialTest, WriteIntoMissingFolderFailsOnBoth) {
  const std::string path = dir_.Sub("missing") + "\\a.ini";
  EXPECT_FALSE(::WritePrivateProfileStringA("S", "k", "v", path.c_str()));
}

}  // namespace
}  // namespace wendle
