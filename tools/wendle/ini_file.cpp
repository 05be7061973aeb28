#include "ini_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wendle_tool {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) lines->push_back(line);
  return true;
}

// The section a line opens, or false when it opens none.
bool SectionOf(const std::string& line, std::string* section) {
  std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  *section = Trim(trimmed.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line, and its value.
bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *key = Trim(line.substr(0, equals));
  *value = Trim(line.substr(equals + 1));
  if (value->size() >= 2 && ((value->front() == '"' && value->back() == '"') ||
                             (value->front() == '\'' && value->back() == '\''))) {
    *value = value->substr(1, value->size() - 2);
  }
  return true;
}

}  // namespace

std::string ReadIniValue(const std::string& path, const std::string& section,
                         const std::string& key) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return {};
  std::string current;
  bool in_section = false;
  for (const std::string& line : lines) {
    if (SectionOf(line, &current)) {
      in_section = SameName(current, section);
      continue;
    }
    std::string name, value;
    if (in_section && KeyOf(line, &name, &value) && SameName(name, key)) return value;
  }
  return {};
}

bool RemoveIniKeys(const std::string& path, const std::vector<std::string>& sections,
                   const std::vector<std::string>& keys, int* removed, std::string* error) {
  *removed = 0;
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) {
    *error = std::strerror(errno);
    return false;
  }
  std::string out;
  std::string current;
  bool in_section = false;
  for (const std::string& line : lines) {
    if (SectionOf(line, &current)) {
      in_section = false;
      for (const std::string& s : sections) in_section = in_section || SameName(current, s);
    } else if (in_section) {
      std::string name, value;
      bool drop = false;
      if (KeyOf(line, &name, &value)) {
        for (const std::string& k : keys) drop = drop || SameName(name, k);
      }
      if (drop) {
        ++*removed;
        continue;
      }
    }
    out += line;
    out += '\n';
  }
  if (*removed == 0) return true;
  std::string temp = path + ".wendle-tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out;
    file.flush();
    if (!file) {
      *error = "cannot write " + temp;
      ::unlink(temp.c_str());
      return false;
    }
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    *error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace wendle_tool
