// An Env over the platform's own that fails one chosen call of the
// facilities that read or write files, in the manner of a test file system
// that fails its Nth operation: every call of those facilities is counted,
// and the call whose number is fail_at fails (once) as the system would
// report it. Everything else is the platform's.
#ifndef WENDLE_TESTS_INTEGRATION_FAULT_ENV_H_
#define WENDLE_TESTS_INTEGRATION_FAULT_ENV_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace wendle::test {

class FaultEnv : public EnvWrapper {
 public:
  FaultEnv() : FaultEnv(Env::NewPlatformEnv()) {}

  // The number of the call that fails; 0 fails none.
  int fail_at = 0;
  // The calls counted so far, and the name of the one that failed ("" when
  // none did).
  int calls = 0;
  std::string failed;

  std::string ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, size_t buffer_size) override {
    if (Fails("ReadProfileString")) return "";  // as for an unreadable file
    return target()->ReadProfileString(path, section, key, buffer_size);
  }
  bool WriteProfileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value,
                          std::string* error = nullptr) override {
    if (Fails("WriteProfileString")) return Refuse(error);
    return target()->WriteProfileString(path, section, key, value, error);
  }
  // One call for the whole list, as the platform makes one replacement of it.
  bool WriteProfileStrings(const std::string& path, const std::string& section,
                           const std::vector<ProfileWrite>& writes, size_t* failed = nullptr,
                           std::string* error = nullptr) override {
    if (Fails("WriteProfileStrings")) {
      if (failed != nullptr) *failed = 0;
      return Refuse(error);
    }
    return target()->WriteProfileStrings(path, section, writes, failed, error);
  }
  bool MakeSureDirectoryPathExists(const std::string& path) override {
    if (Fails("MakeSureDirectoryPathExists")) return false;
    return target()->MakeSureDirectoryPathExists(path);
  }
  bool FileExists(const std::string& path) override {
    if (Fails("FileExists")) return false;  // the one answer a failed test can give
    return target()->FileExists(path);
  }
  bool ReadFile(const std::string& path, std::string* contents) override {
    if (Fails("ReadFile")) return false;
    return target()->ReadFile(path, contents);
  }
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error = nullptr) override {
    if (Fails("ReplaceFile")) return Refuse(error);
    return target()->ReplaceFile(path, contents, error);
  }
  std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                     std::string* error = nullptr) override {
    if (Fails("LockFile")) {
      if (error != nullptr) *error = "Resource temporarily unavailable";
      return nullptr;
    }
    return target()->LockFile(path, timeout_ms, error);
  }

 private:
  explicit FaultEnv(std::unique_ptr<Env> platform)
      : EnvWrapper(platform.get()), platform_(std::move(platform)) {}

  bool Fails(const char* name) {
    if (++calls != fail_at) return false;
    failed = name;
    return true;
  }
  static bool Refuse(std::string* error) {
    if (error != nullptr) *error = "No space left on device";
    return false;
  }

  std::unique_ptr<Env> platform_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_INTEGRATION_FAULT_ENV_H_
