// The Env of 32-bit Windows, over the system's own functions: the profile
// functions for INI files, the shell's per-user folder, the debug-help
// library's directory creation, the kernel's code-page conversions and COM.
#ifndef WENDLE_PLATFORM_WIN32_WIN32_ENV_H_
#define WENDLE_PLATFORM_WIN32_WIN32_ENV_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace wendle {

// Holds no state but the reason of its last folder failure: every call asks
// the system afresh. COM must have been initialised on the calling thread by
// the host.
//
// Files: ReplaceFile is described in win32_file_replacement.h (a temporary
// held by its writer and renamed over the file), LockFile in
// win32_file_lock.h (a mutex of the whole system named for the file; the
// lock must be released on the thread that took it). The profile functions
// write in place, as the system does.
class Win32Env : public Env {
 public:
  std::string ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, size_t buffer_size) override;
  bool WriteProfileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value,
                          std::string* error) override;
  bool IsWritableProfileEntry(const std::string& section, const std::string& key,
                              const std::string& value, std::string* error) override;
  // Key by key through the profile functions, which rewrite the file at
  // each call: a failure leaves the writes before it made.
  bool WriteProfileStrings(const std::string& path, const std::string& section,
                           const std::vector<ProfileWrite>& writes, size_t* failed,
                           std::string* error) override;
  bool GetLocalAppDataFolder(std::string* folder) override;
  bool GetSystemMajorVersion(int* major) override;
  bool MakeSureDirectoryPathExists(const std::string& path) override;
  std::string FolderFailure() override { return folder_failure_; }
  bool GetHostExecutablePath(std::string* path) override;
  bool FileExists(const std::string& path) override;
  bool ReadFile(const std::string& path, std::string* contents) override;
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error) override;
  std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                     std::string* error) override;
  std::string Today() override;
  void ToWide(CodePage code_page, std::string_view text, std::u16string* out) override;
  void FromWide(CodePage code_page, std::u16string_view text, std::string* out) override;
  std::unique_ptr<ComObject> CreateComObject(const std::string& clsid) override;

 private:
  std::string folder_failure_;  // see FolderFailure()
};

}  // namespace wendle

#endif  // WENDLE_PLATFORM_WIN32_WIN32_ENV_H_
