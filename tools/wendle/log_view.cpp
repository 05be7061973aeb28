#include "log_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "paths.h"
#include "terminal_text.h"

namespace wendle_tool {
namespace {

long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string ReadFrom(const std::string& path, long from) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  if (std::fseek(f, from, SEEK_SET) == 0) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  }
  std::fclose(f);
  return text;
}

// "2026-12-22 16:31:21.123 [4242] WendleBusiness WendleOpt:118 L1 message":
// the process id and the level are the second and the fifth field.
bool ParseLine(const std::string& line, long* pid, LogLine* parsed) {
  size_t open = line.find(" [");
  if (open == std::string::npos) return false;
  *pid = std::strtol(line.c_str() + open + 2, nullptr, 10);
  size_t at = line.find(" L", open);
  while (at != std::string::npos &&
         !(at + 3 < line.size() && line[at + 2] >= '1' && line[at + 2] <= '3' && line[at + 3] == ' ')) {
    at = line.find(" L", at + 1);
  }
  if (at == std::string::npos) return false;
  parsed->level = line[at + 2] - '0';
  parsed->message = line.substr(at + 4);
  return true;
}

void PrintDecoded(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::printf("%s\n", Utf8ToTerminal(EscapeControls(DecodeLogLine(text))).c_str());
}

// Splits |text| into lines; an unfinished last line stays in |*rest|.
std::vector<std::string> SplitLines(const std::string& text, std::string* rest) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  *rest = text.substr(pos);
  return lines;
}

}  // namespace

LogWatch::LogWatch(Library& library) : library_(library), path_(LogFile()) {
  if (library_.LogFlushA != nullptr) library_.LogFlushA();
  start_ = FileSize(path_);
}

std::vector<LogLine> LogWatch::Lines() {
  std::vector<LogLine> lines;
  if (library_.LogFlushA == nullptr || path_.empty()) return lines;
  library_.LogFlushA();
  // A rotated log starts afresh.
  long from = FileSize(path_) >= start_ ? start_ : 0;
  std::string rest;
  long self = static_cast<long>(::getpid());
  for (const std::string& line : SplitLines(ReadFrom(path_, from), &rest)) {
    long pid = 0;
    LogLine parsed;
    if (ParseLine(line, &pid, &parsed) && pid == self) lines.push_back(parsed);
  }
  return lines;
}

std::string DecodeLogLine(const std::string& line) {
  return IsUtf8(line) ? line : CodePageToUtf8(line);
}

int PrintLog(int last_lines, bool follow) {
  std::string path = LogFile();
  if (path.empty()) {
    std::fprintf(stderr, "wendle: no log folder: %s\n", LogFolder().note.c_str());
    return 1;
  }
  if (!Exists(path) && !follow) {
    std::fprintf(stderr, "wendle: no log file yet: %s\n", path.c_str());
    return 1;
  }
  std::string rest;
  std::vector<std::string> lines = SplitLines(ReadFrom(path, 0), &rest);
  size_t first = 0;
  if (last_lines >= 0 && lines.size() > static_cast<size_t>(last_lines)) {
    first = lines.size() - static_cast<size_t>(last_lines);
  }
  for (size_t i = first; i < lines.size(); ++i) PrintDecoded(lines[i]);
  std::fflush(stdout);
  if (!follow) {
    if (!rest.empty()) PrintDecoded(rest);
    return 0;
  }
  struct stat st {};
  ino_t inode = ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  long offset = static_cast<long>(st.st_size) - static_cast<long>(rest.size());
  if (offset < 0) offset = 0;
  rest.clear();
  for (;;) {
    ::usleep(200 * 1000);
    if (::stat(path.c_str(), &st) != 0) continue;
    if (st.st_ino != inode || static_cast<long>(st.st_size) < offset) {
      // Rotated: the new file from its start.
      inode = st.st_ino;
      offset = 0;
      rest.clear();
    }
    if (static_cast<long>(st.st_size) == offset) continue;
    std::string text = ReadFrom(path, offset);
    offset += static_cast<long>(text.size());
    std::string pending;
    for (const std::string& line : SplitLines(rest + text, &pending)) PrintDecoded(line);
    rest = pending;
    std::fflush(stdout);
  }
}

}  // namespace wendle_tool
