#include "platform/posix/ini_text.h"

#include <vector>

namespace wendle {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kBlanks);
  return s.substr(begin, end - begin + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of the file without its line end; a CR before the LF is part of
// the end, not of the content.
struct Line {
  std::string_view content;
  std::string_view end;  // "\n", "\r\n" or "" for a last line without end
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back({text.substr(pos), {}});
      break;
    }
    size_t content_end = lf;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    lines.push_back({text.substr(pos, content_end - pos), text.substr(content_end, lf + 1 - content_end)});
    pos = lf + 1;
  }
  return lines;
}

// The section name of a "[name]" line, if it is one.
std::optional<std::string_view> SectionName(std::string_view content) {
  std::string_view s = Trim(content);
  if (s.empty() || s.front() != '[') return std::nullopt;
  size_t close = s.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(s.substr(1, close - 1));
}

// The key of a "key=value" line, and where its value starts.
std::optional<std::string_view> KeyOf(std::string_view content, std::string_view* value) {
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  *value = content.substr(eq + 1);
  return Trim(content.substr(0, eq));
}

std::string_view StripBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
  bool in_section = false;
  bool seen_section = false;
  for (const Line& line : SplitLines(StripBom(text))) {
    if (auto name = SectionName(line.content)) {
      // Only the first section of that name is searched.
      if (in_section) return std::nullopt;
      in_section = !seen_section && SameName(*name, section);
      seen_section = seen_section || in_section;
      continue;
    }
    if (!in_section) continue;
    std::string_view raw_value;
    auto found = KeyOf(line.content, &raw_value);
    if (!found || !SameName(*found, key)) continue;
    std::string_view value = Trim(raw_value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

const char* IniEntryRefusal(std::string_view section, std::string_view key,
                            std::string_view value) {
  auto has_break = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  if (has_break(value)) return "the value holds a line break";
  if (has_break(section) || has_break(key)) return "the name holds a line break";
  if (section.find(']') != std::string_view::npos) return "the section name holds \"]\"";
  if (Trim(key).empty()) return "the key is empty";
  if (key.find('=') != std::string_view::npos) return "the key holds \"=\"";
  return nullptr;
}

bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value) {
  return IniEntryRefusal(section, key, value) == nullptr;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
  std::vector<Line> lines = SplitLines(text);
  std::string newline = (!lines.empty() && lines.front().end == "\r\n") ? "\r\n" : "\n";
  std::string entry = std::string(key) + "=" + std::string(value);

  // Locate the first section of that name, its matching key, and its last entry.
  size_t section_line = lines.size();
  size_t key_line = lines.size();
  size_t last_entry = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view content = lines[i].content;
    if (i == 0) content = StripBom(content);
    if (auto name = SectionName(content)) {
      if (section_line != lines.size()) break;
      if (SameName(*name, section)) {
        section_line = i;
        last_entry = i;
      }
      continue;
    }
    if (section_line == lines.size()) continue;
    if (!Trim(content).empty()) last_entry = i;
    std::string_view raw_value;
    auto found = KeyOf(content, &raw_value);
    if (found && SameName(*found, key)) {
      key_line = i;
      break;
    }
  }

  std::string out;
  out.reserve(text.size() + entry.size() + section.size() + 8);
  auto append_line = [&](const Line& line) {
    out.append(line.content);
    out.append(line.end);
  };

  if (section_line == lines.size()) {
    for (const Line& line : lines) append_line(line);
    if (!lines.empty() && lines.back().end.empty()) out += newline;
    out += "[" + std::string(section) + "]" + newline + entry + newline;
    return out;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == key_line) {
      if (i == 0 && lines[i].content.substr(0, 3) == "\xEF\xBB\xBF") out += "\xEF\xBB\xBF";
      out += entry;
      out.append(lines[i].end.empty() ? std::string_view(newline) : lines[i].end);
      continue;
    }
    append_line(lines[i]);
    if (key_line == lines.size() && i == last_entry) {
      if (lines[i].end.empty()) out += newline;
      out += entry + newline;
    }
  }
  return out;
}

}  // namespace wendle
