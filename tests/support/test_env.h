// Test helpers: temporary folders, environment settings, the log, and small
// UTF-8/UTF-16 conversions for building component arguments.
#ifndef WENDLE_TESTS_SUPPORT_TEST_ENV_H_
#define WENDLE_TESTS_SUPPORT_TEST_ENV_H_

#include <optional>
#include <string>
#include <vector>

namespace wendle::test {

// A new empty folder under the system's temporary folder (or under
// |parent|, when not empty), removed with its contents when the object goes.
class TempDir {
 public:
  TempDir() : TempDir(std::string()) {}
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullopt unsets) an environment variable for the object's
// lifetime, then restores the previous value.
class ScopedEnvVar {
 public:
  ScopedEnvVar(const std::string& name, std::optional<std::string> value);
  ~ScopedEnvVar();
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Points the log library at a fresh folder for the object's lifetime.
class LogCapture {
 public:
  LogCapture();
  // Everything logged for module "WendleBusiness" since the capture began.
  std::string Text() const;
  // Whether a line holds |message| at |level| (1 to 3).
  bool Has(int level, const std::string& message) const;
  // Whether any line holds |message|.
  bool Has(const std::string& message) const;
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnvVar log_dir_;
  ScopedEnvVar log_level_;
};

// Whole files.
std::string ReadFileOrEmpty(const std::string& path);
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
// The names of the entries in |dir|, sorted.
std::vector<std::string> FileNames(const std::string& dir);

// UTF-8 <-> UTF-16 (no code pages involved).
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

// |utf8| in GBK bytes (via iconv).
std::string Gbk(const std::string& utf8);

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_TEST_ENV_H_
