#include "platform/posix/ini_text.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/code_page_936.h"

namespace wendle {
namespace {

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

// Walks the characters of a text in one charset.
class Characters {
 public:
  Characters(std::string_view text, IniCharset charset) : text_(text), charset_(charset) {}

  // The length of the character at |pos|. REQUIRES: pos < size.
  size_t LengthAt(size_t pos) const {
    return charset_ == IniCharset::kCodePage936 ? cp936::CharacterLength(text_, pos) : 1;
  }

  // Whether the character at |pos| is the single byte |c|.
  bool Is(size_t pos, char c) const { return text_[pos] == c && LengthAt(pos) == 1; }

  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  IniCharset charset_;
};

// [begin, end) of a text.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  bool empty() const { return begin >= end; }
};

// |span| without blank characters at either end.
Span Trim(const Characters& chars, Span span) {
  const std::string_view text = chars.text();
  while (span.begin < span.end && IsBlank(static_cast<unsigned char>(text[span.begin]))) ++span.begin;
  size_t last_end = span.begin;
  for (size_t pos = span.begin; pos < span.end;) {
    const size_t length = chars.LengthAt(pos);
    if (length > 1 || !IsBlank(static_cast<unsigned char>(text[pos]))) last_end = pos + length;
    pos += length;
  }
  span.end = last_end;
  return span;
}

// The text of |span| without blanks at either end, then up to its first zero
// byte, as the system keeps it (blanks before the zero stay).
std::string_view Name(const Characters& chars, Span span) {
  span = Trim(chars, span);
  std::string_view s = chars.text().substr(span.begin, span.end - span.begin);
  return s.substr(0, s.find('\0'));
}

// One line: its content and the line end after it ("\n", "\r\n", "\r" or
// nothing at the end of the text).
struct Line {
  Span content;
  size_t next = 0;  // where the next line starts
};

std::vector<Line> SplitLines(const Characters& chars) {
  const std::string_view text = chars.text();
  std::vector<Line> lines;
  size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (pos < text.size()) {
    Line line;
    line.content.begin = pos;
    while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') pos += chars.LengthAt(pos);
    line.content.end = pos;
    if (pos < text.size()) {
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
    }
    line.next = pos;
    lines.push_back(line);
  }
  return lines;
}

// What a line holds, as the system reads it.
struct Entry {
  enum Kind { kBlank, kSection, kKey } kind = kBlank;
  std::string_view name;  // section or key name
  std::optional<Span> value;  // a key's value, when it has "="
};

Entry ParseLine(const Characters& chars, const Line& line) {
  Entry entry;
  Span s = Trim(chars, line.content);
  if (s.empty()) return entry;
  if (chars.Is(s.begin, '[')) {
    size_t close = std::string_view::npos;
    for (size_t pos = s.begin + 1; pos < s.end; pos += chars.LengthAt(pos)) {
      if (chars.Is(pos, ']')) close = pos;
    }
    if (close != std::string_view::npos) {
      entry.kind = Entry::kSection;
      entry.name = Name(chars, {s.begin + 1, close});
      return entry;
    }
    // A "[" without "]" is a key like any other line.
  }
  entry.kind = Entry::kKey;
  size_t equals = s.end;
  for (size_t pos = s.begin; pos < s.end; pos += chars.LengthAt(pos)) {
    if (chars.Is(pos, '=')) {
      equals = pos;
      break;
    }
  }
  entry.name = Name(chars, {s.begin, equals});
  if (equals < s.end) entry.value = Span{equals + 1, s.end};
  return entry;
}

// Whether names |a| and |b| are the same without regard to ASCII case,
// comparing character by character.
bool SameName(std::string_view a, std::string_view b, IniCharset charset) {
  if (a.size() != b.size()) return false;
  Characters chars(a, charset);
  for (size_t pos = 0; pos < a.size();) {
    const size_t length = chars.LengthAt(pos);
    if (length == 1) {
      unsigned char x = static_cast<unsigned char>(a[pos]);
      unsigned char y = static_cast<unsigned char>(b[pos]);
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
      if (x != y) return false;
    } else if (a.substr(pos, length) != b.substr(pos, length)) {
      return false;
    }
    pos += length;
  }
  return true;
}

// A name as the profile functions take it from the caller: up to its zero,
// without blanks at either end.
std::string_view QueryName(std::string_view name, IniCharset charset) {
  name = name.substr(0, name.find('\0'));
  Characters chars(name, charset);
  Span s = Trim(chars, {0, name.size()});
  return name.substr(s.begin, s.end - s.begin);
}

// Where |section| and its |key| lie among |lines|.
struct Location {
  size_t section_line;  // lines.size() when the section is missing
  size_t key_line;      // lines.size() when the key is missing
  size_t last_entry;    // the section's last line that is not blank
  std::optional<Span> value;
};

Location Locate(const Characters& chars, const std::vector<Line>& lines, std::string_view section,
                std::string_view key, IniCharset charset) {
  section = QueryName(section, charset);
  key = QueryName(key, charset);
  Location at{lines.size(), lines.size(), lines.size(), std::nullopt};
  for (size_t i = 0; i < lines.size(); ++i) {
    Entry entry = ParseLine(chars, lines[i]);
    if (entry.kind == Entry::kSection) {
      // Only the first section of that name is searched.
      if (at.section_line != lines.size()) break;
      if (SameName(entry.name, section, charset)) at.section_line = at.last_entry = i;
      continue;
    }
    if (at.section_line == lines.size() || entry.kind == Entry::kBlank) continue;
    at.last_entry = i;
    if (SameName(entry.name, key, charset)) {
      at.key_line = i;
      at.value = entry.value;
      break;
    }
  }
  return at;
}

}  // namespace

std::string ReadIniValue(std::string_view text, std::string_view section, std::string_view key,
                         size_t buffer_size, IniCharset charset) {
  if (buffer_size == 0) return {};
  Characters chars(text, charset);
  Location at = Locate(chars, SplitLines(chars), section, key, charset);
  if (!at.value) return {};
  std::string_view value = Name(chars, *at.value);

  // The system copies the value in characters into a buffer of |buffer_size|
  // characters, then narrows it into |buffer_size| - 1 bytes.
  Characters value_chars(value, charset);
  std::vector<size_t> ends;  // the end of each character
  for (size_t pos = 0; pos < value.size(); pos += value_chars.LengthAt(pos)) {
    ends.push_back(pos + value_chars.LengthAt(pos));
  }
  size_t first = 0;  // the first character copied
  bool quoted = false;
  if (ends.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0] &&
      ends[ends.size() - 2] == value.size() - 1) {
    quoted = true;
    first = 1;
  }
  const size_t available = ends.size() - first;  // characters after an opening quote
  size_t count = std::min(available, buffer_size - 1);
  if (quoted && buffer_size >= available && count > 0) --count;  // the closing quote, or the last one that fit
  const size_t begin = first == 0 ? 0 : ends[first - 1];
  size_t end = count == 0 ? begin : ends[first + count - 1];
  while (end - begin > buffer_size - 1) {
    --count;
    end = count == 0 ? begin : ends[first + count - 1];
  }
  return std::string(value.substr(begin, end - begin));
}

namespace {

// A name or value as the system's profile functions take it from their
// caller: a C string, up to its first zero byte.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// Whether |text| ends with the lead byte of a double-byte character: written
// into the file, that byte would take the "]", "=" or line end after it.
bool EndsWithLoneLeadByte(std::string_view text, IniCharset charset) {
  if (charset != IniCharset::kCodePage936 || text.empty()) return false;
  size_t last = 0;
  for (size_t pos = 0; pos < text.size(); pos += cp936::CharacterLength(text, pos)) last = pos;
  return last == text.size() - 1 && cp936::IsLeadByte(static_cast<unsigned char>(text[last]));
}

}  // namespace

const char* IniEntryRefusal(std::string_view section, std::string_view key,
                            std::string_view value, IniCharset charset) {
  section = UpToZero(section);
  key = UpToZero(key);
  value = UpToZero(value);
  auto has_break = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  if (has_break(value)) return "the value holds a line break";
  if (has_break(section) || has_break(key)) return "the name holds a line break";
  if (section.find(']') != std::string_view::npos) return "the section name holds \"]\"";
  if (key.find_first_not_of(" \t") == std::string_view::npos) return "the key is empty";
  if (key.find('=') != std::string_view::npos) return "the key holds \"=\"";
  // Entries that would be written but never found again: the reader takes
  // a line that starts with "[" and holds a "]" for a section, and a lead
  // byte at the end of a name or value takes the byte after it.
  const size_t key_start = key.find_first_not_of(" \t\v\f\x1A");
  if (key_start != std::string_view::npos && key[key_start] == '[') {
    return "the key starts with \"[\"";
  }
  if (EndsWithLoneLeadByte(section, charset) || EndsWithLoneLeadByte(key, charset)) {
    return "the name ends with the lead byte of a double-byte character";
  }
  if (EndsWithLoneLeadByte(value, charset)) {
    return "the value ends with the lead byte of a double-byte character";
  }
  return nullptr;
}

bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value,
                        IniCharset charset) {
  return IniEntryRefusal(section, key, value, charset) == nullptr;
}

const char* IniWritesRefusal(std::string_view section, const std::vector<ProfileWrite>& writes,
                             IniCharset charset, size_t* refused) {
  for (size_t i = 0; i < writes.size(); ++i) {
    if (const char* refusal = IniEntryRefusal(section, writes[i].key, writes[i].value, charset)) {
      if (refused != nullptr) *refused = i;
      return refusal;
    }
  }
  return nullptr;
}

std::string SetIniValues(std::string text, std::string_view section,
                         const std::vector<ProfileWrite>& writes, IniCharset charset) {
  for (const ProfileWrite& write : writes) {
    text = SetIniValue(text, section, write.key, write.value, charset);
  }
  return text;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value, IniCharset charset) {
  section = UpToZero(section);
  key = UpToZero(key);
  value = UpToZero(value);
  Characters chars(text, charset);
  std::vector<Line> lines = SplitLines(chars);
  const bool crlf = !lines.empty() && lines.front().next >= 2 &&
                    text.substr(lines.front().next - 2, 2) == "\r\n";
  const std::string_view newline = crlf ? "\r\n" : "\n";
  std::string entry;
  entry.reserve(key.size() + 1 + value.size());
  entry.append(key).append("=").append(value);

  std::string out;
  out.reserve(text.size() + entry.size() + section.size() + 8);
  Location at = Locate(chars, lines, section, key, charset);
  if (at.section_line == lines.size()) {
    out.append(text);
    if (!lines.empty() && lines.back().next == lines.back().content.end) out.append(newline);
    out.append("[").append(section).append("]").append(newline);
    out.append(entry).append(newline);
    return out;
  }
  if (at.key_line != lines.size()) {
    const Line& line = lines[at.key_line];
    out.append(text.substr(0, line.content.begin));
    out.append(entry);
    out.append(text.substr(line.content.end));
    if (line.next == line.content.end) out.append(newline);
    return out;
  }
  const Line& last = lines[at.last_entry];
  out.append(text.substr(0, last.next));
  if (last.next == last.content.end) out.append(newline);
  out.append(entry).append(newline);
  out.append(text.substr(last.next));
  return out;
}

}  // namespace wendle
