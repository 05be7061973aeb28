// The INI reader and writer of the POSIX platform layer: one write of
// (section, key, value) into a file text, then reads.
//
// Input: section "\n@@\n" key "\n@@\n" value "\n@@\n" file text; names and
// values may hold anything, the separator excepted.
//
// Properties:
//   - a refused write leaves the file as it was and says why;
//   - after a write, reading the same section and key gives the value back
//     (as the INI rules give back a written value);
//   - every line of the file but at most one is kept, in order, and the
//     write adds at most two lines;
//   - every other (section, key) found in the file reads the same before
//     and after.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "ini_read_back.h"
#include "memory_env.h"

namespace wendle::fuzz {
namespace {

constexpr char kPath[] = "/mem/settings/quillane.ini";
constexpr size_t kBuffer = 1 << 16;
constexpr size_t kMaxLinesCompared = 300;

// The lines of |text| that are not empty, as the reader splits them: at
// LF, CR LF or a lone CR, a lead byte of code page 936 taking the byte after
// it. Empty lines are left out: a write may give a last line without an end
// a line end of its own.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  // The reader drops a byte-order mark at the start before it pairs bytes.
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const std::vector<std::string_view> chars = Cp936Characters(body);
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] != "\n" && chars[i] != "\r") {
      line.append(chars[i]);
      continue;
    }
    if (chars[i] == "\r" && i + 1 < chars.size() && chars[i + 1] == "\n") ++i;
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string_view Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A name as the reader takes it from its caller: up to a zero byte, without
// blanks at its ends.
std::string AsAsked(std::string_view name) {
  std::vector<std::string_view> chars = Cp936Characters(name.substr(0, name.find('\0')));
  auto blank = [](std::string_view c) { return c.size() == 1 && IsIniBlank(c[0]); };
  size_t begin = 0;
  size_t end = chars.size();
  while (begin < end && blank(chars[begin])) ++begin;
  while (end > begin && blank(chars[end - 1])) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) out.append(chars[i]);
  return out;
}

// The (section, key) pairs a reader of |text| might be asked for: each
// bracketed name, and the text before each "=" under it.
std::set<std::pair<std::string, std::string>> PairsOf(std::string_view text) {
  std::set<std::pair<std::string, std::string>> pairs;
  std::string section;
  for (const std::string& line : Lines(text)) {
    std::string_view t = Trim(line);
    if (!t.empty() && t.front() == '[') {
      size_t close = t.find(']');
      if (close != std::string_view::npos) section = std::string(Trim(t.substr(1, close - 1)));
      pairs.emplace(section, "");
      continue;
    }
    size_t eq = t.find('=');
    pairs.emplace(section, std::string(Trim(t.substr(0, eq))));
  }
  return pairs;
}

// The length of the longest common subsequence of |a| and |b|.
size_t CommonLines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<size_t> row(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = 0;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = up;
    }
  }
  return row[b.size()];
}

void Run(std::string_view input) {
  const std::vector<std::string> parts = SplitParts(input, 4);
  const std::string& section = parts[0];
  const std::string& key = parts[1];
  const std::string& value = parts[2];
  const std::string& text = parts[3];

  // A last line without a line end whose last character is a lone lead
  // byte cannot be ended: any byte written after it pairs with it. Such a
  // hand-edited file is a limit of the format, kept out of the properties.
  // The reader drops a byte-order mark at the start before it pairs bytes.
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const std::vector<std::string_view> chars = Cp936Characters(body);
  if (!chars.empty() && chars.back().size() == 1 &&
      cp936::IsLeadByte(static_cast<unsigned char>(chars.back()[0]))) {
    return;
  }

  test::MemoryEnv env;
  if (!text.empty()) env.SetFile(kPath, text);
  env.MakeSureDirectoryPathExists(kPath);

  std::set<std::pair<std::string, std::string>> others = PairsOf(text);
  others.emplace(section, "other");
  others.emplace("other", key);
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> reads;
  for (const auto& pair : others) {
    if (SameName(AsAsked(pair.first), AsAsked(section)) &&
        SameName(AsAsked(pair.second), AsAsked(key))) {
      continue;
    }
    reads.emplace_back(pair, env.ReadProfileString(kPath, pair.first, pair.second, kBuffer));
  }

  std::string error;
  const bool written = env.WriteProfileString(kPath, section, key, value, &error);
  const std::string after = env.File(kPath).value_or("");
  if (!written) {
    Check(after == text, "a refused write leaves the file as it was", Quote(after));
    Check(!error.empty(), "a refused write says why");
    return;
  }

  const std::string read = env.ReadProfileString(kPath, section, key, kBuffer);
  Check(read == IniReadBack(value, kBuffer), "an INI write followed by a read gives the value back",
        "[" + Quote(section) + "] " + Quote(key) + " = " + Quote(value) + "\nread " + Quote(read) +
            "\nfile before " + Quote(text) + "\nfile after " + Quote(after));

  const auto old_lines = Lines(text);
  const auto new_lines = Lines(after);
  if (old_lines.size() <= kMaxLinesCompared) {
    const size_t common = CommonLines(old_lines, new_lines);
    Check(common + 1 >= old_lines.size() && new_lines.size() <= common + 2,
          "every other line is kept", "before " + Quote(text) + "\nafter " + Quote(after));
  }
  for (const auto& [pair, before] : reads) {
    const std::string now = env.ReadProfileString(kPath, pair.first, pair.second, kBuffer);
    Check(now == before, "every other (section, key) reads the same",
          "[" + Quote(pair.first) + "] " + Quote(pair.second) + ": " + Quote(before) + " -> " +
              Quote(now) + "\nwrote [" + Quote(section) + "] " + Quote(key) + " = " +
              Quote(value) + "\nbefore " + Quote(text) + "\nafter " + Quote(after));
  }
}

}  // namespace
}  // namespace wendle::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wendle::fuzz::InitFuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wendle::fuzz::Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
