// An Env over the platform's own that fails one chosen call of the
// facilities that read or write files, in the manner of a test file system
// that fails its Nth operation: every call of those facilities is counted,
// and the call whose number is fail_at fails (once) as the system would
// report it; and the reads of chosen files, every time. Everything else is
// the platform's.
#ifndef WENDLE_TESTS_INTEGRATION_FAULT_ENV_H_
#define WENDLE_TESTS_INTEGRATION_FAULT_ENV_H_

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace wendle::test {

class FaultEnv : public EnvWrapper {
 public:
  // How the call numbered fail_at fails.
  enum class Fault {
    // Before it does anything, as on a full disk.
    kRefuse,
    // Only a call that replaces a file (ReplaceFile, WriteProfileString,
    // WriteProfileStrings) fails, and after its rename: the new file is in
    // place and the sync of its folder fails, as the platform reports it.
    // Other calls at fail_at are made as usual.
    kFolderSync,
  };

  FaultEnv() : FaultEnv(Env::NewPlatformEnv()) {}

  // The number of the call that fails; 0 fails none.
  int fail_at = 0;
  Fault fault = Fault::kRefuse;
  // Files whose reads fail, every time, as the reads of a file that this
  // user may not read do (its existence still shows).
  std::set<std::string> unreadable;
  // The calls counted so far, and the name and path of the one that failed
  // ("" when none did).
  int calls = 0;
  std::string failed;
  std::string failed_path;

  std::string ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, size_t buffer_size) override {
    if (Fails("ReadProfileString", path)) return "";  // as for an unreadable file
    return target()->ReadProfileString(path, section, key, buffer_size);
  }
  bool WriteProfileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value,
                          std::string* error = nullptr) override {
    if (Fails("WriteProfileString", path)) return Refuse(error);
    return SyncFails("WriteProfileString", path,
                     target()->WriteProfileString(path, section, key, value, error), error);
  }
  // One call for the whole list, as the platform makes one replacement of it.
  bool WriteProfileStrings(const std::string& path, const std::string& section,
                           const std::vector<ProfileWrite>& writes, size_t* failed = nullptr,
                           std::string* error = nullptr) override {
    if (Fails("WriteProfileStrings", path)) {
      if (failed != nullptr) *failed = 0;
      return Refuse(error);
    }
    bool written = target()->WriteProfileStrings(path, section, writes, failed, error);
    if (written && failed != nullptr) *failed = 0;
    return SyncFails("WriteProfileStrings", path, written, error);
  }
  bool MakeSureDirectoryPathExists(const std::string& path) override {
    if (Fails("MakeSureDirectoryPathExists", path)) return false;
    return target()->MakeSureDirectoryPathExists(path);
  }
  bool FileExists(const std::string& path) override {
    if (Fails("FileExists", path)) return false;  // the one answer a failed test can give
    return target()->FileExists(path);
  }
  bool ReadFile(const std::string& path, std::string* contents) override {
    if (Fails("ReadFile", path) || unreadable.count(path) != 0) return false;
    return target()->ReadFile(path, contents);
  }
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error = nullptr) override {
    if (Fails("ReplaceFile", path)) return Refuse(error);
    return SyncFails("ReplaceFile", path, target()->ReplaceFile(path, contents, error), error);
  }
  std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                     std::string* error = nullptr) override {
    if (Fails("LockFile", path)) {
      if (error != nullptr) *error = "Resource temporarily unavailable";
      return nullptr;
    }
    return target()->LockFile(path, timeout_ms, error);
  }

 private:
  explicit FaultEnv(std::unique_ptr<Env> platform)
      : EnvWrapper(platform.get()), platform_(std::move(platform)) {}

  // Counts a call; whether it fails before it is made.
  bool Fails(const char* name, const std::string& path) {
    hit_ = ++calls == fail_at;
    if (!hit_ || fault != Fault::kRefuse) return false;
    failed = name;
    failed_path = path;
    return true;
  }
  // For the replacement just counted and made (|made| its result): false
  // with the platform's reason for a failed folder sync when it is the one
  // that fails, |made| otherwise.
  bool SyncFails(const char* name, const std::string& path, bool made, std::string* error) {
    if (!hit_ || fault != Fault::kFolderSync || !made) return made;
    failed = name;
    failed_path = path;
    if (error != nullptr) {
      *error =
          "the folder sync failed (Input/output error): the change is in place but may not "
          "survive a power loss";
    }
    return false;
  }
  static bool Refuse(std::string* error) {
    if (error != nullptr) *error = "No space left on device";
    return false;
  }

  std::unique_ptr<Env> platform_;
  bool hit_ = false;  // whether the call counted last is the one numbered fail_at
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_INTEGRATION_FAULT_ENV_H_
