#include "test_env.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "zandor_log.h"

namespace wendle::test {

TempDir::TempDir(const std::string& parent) {
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
#if defined(_WIN32)
  // No mkdtemp: a random name, taken only when create_directory made it anew.
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "wendle-test-%08x", static_cast<unsigned>(random()));
    std::filesystem::path candidate = base / name;
    if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
  std::string pattern = (base / "wendle-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Sets or (with null) removes an environment variable of this process.
void SetVariable(const std::string& name, const char* value) {
#if defined(_WIN32)
  // An empty value removes the variable, from the C runtime's copy and the
  // process's environment alike.
  ::_putenv_s(name.c_str(), value != nullptr ? value : "");
#else
  if (value != nullptr) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnvVar::ScopedEnvVar(const std::string& name, std::optional<std::string> value)
    : name_(name) {
  if (const char* old = ::getenv(name.c_str())) previous_ = old;
  SetVariable(name, value ? value->c_str() : nullptr);
}

ScopedEnvVar::~ScopedEnvVar() { SetVariable(name_, previous_ ? previous_->c_str() : nullptr); }

LogCapture::LogCapture() : log_dir_("ZANDOR_LOG_DIR", dir_.path()), log_level_("ZANDOR_LOG_LEVEL", "1") {
  // The log library reads its settings when a module is initialised: lines
  // from now on go to this folder, also from code that is not an exported
  // function (which initialises the log itself).
  LogFlushA();
  LogInitializeA("WendleBusiness");
}

std::string LogCapture::Text() const {
  LogFlushA();
  return ReadFileOrEmpty(dir_.Sub("WendleBusiness.log"));
}

bool LogCapture::Has(int level, const std::string& message) const {
  std::istringstream lines(Text());
  std::string line;
  std::string tag = " L" + std::to_string(level) + " ";
  while (std::getline(lines, line)) {
    if (line.find(tag) != std::string::npos && line.find(message) != std::string::npos) return true;
  }
  return false;
}

bool LogCapture::Has(const std::string& message) const {
  return Text().find(message) != std::string::npos;
}

std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
    else { cp = c & 0x07; extra = 3; }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Gbk(const std::string& utf8) {
#if defined(_WIN32)
  // Code page 936 whatever the system's own code page is.
  std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.empty()) return {};
  const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
  const int count = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  int size = ::WideCharToMultiByte(936, 0, units, count, nullptr, 0, nullptr, &lossy);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size <= 0 || lossy ||
      ::WideCharToMultiByte(936, 0, units, count, out.data(), size, nullptr, nullptr) != size) {
    throw std::runtime_error("text not in GBK");
  }
  return out;
#else
  iconv_t cd = ::iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK converter");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t r = ::iconv(cd, &in, &in_left, &dst, &dst_left);
  ::iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("text not in GBK");
  out.resize(out.size() - dst_left);
  return out;
#endif
}

}  // namespace wendle::test
