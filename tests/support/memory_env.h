// An Env that keeps its files in memory: a map from path to bytes and a set
// of folders, with the POSIX INI text rules over those files (code page
// 936, the default system code page), a settable
// clock and an advisory lock per path. Code pages and components come from
// the platform's own Env, so that a registered scripted component is created
// as the library creates the real one.
//
//   wendle::test::MemoryEnv env;
//   env.SetFile(env.CacheDir() + "WendleCacheData.xml", bytes);
//   ... run the library against &env ...
//   std::optional<std::string> after = env.File(path);
//
// Paths use '/' and are compared byte for byte; no path is normalised.
// Writing a file needs its folder (MakeSureDirectoryPathExists, or the
// folder of an earlier file), as on disk. Safe to use from several threads.
#ifndef WENDLE_TESTS_SUPPORT_MEMORY_ENV_H_
#define WENDLE_TESTS_SUPPORT_MEMORY_ENV_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace wendle::test {

class MemoryEnv : public Env {
 public:
  // The per-user folder is |app_data| (created); the host's executable is
  // "/mem/bin/host" (its folder created too).
  explicit MemoryEnv(std::string app_data = "/mem/appdata");
  ~MemoryEnv() override;

  // The library's cache directory under this Env, with its trailing
  // separator (the folder is created).
  std::string CacheDir();

  // Files, as a test sees them. SetFile creates the file's folders.
  void SetFile(const std::string& path, std::string_view bytes);
  std::optional<std::string> File(const std::string& path) const;
  void RemoveFile(const std::string& path);
  std::map<std::string, std::string> Files() const;
  // How many times ReplaceFile replaced |path|.
  int Replacements(const std::string& path) const;
  void SetToday(std::string today);

  std::string ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, size_t buffer_size) override;
  bool WriteProfileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value,
                          std::string* error = nullptr) override;
  bool IsWritableProfileEntry(const std::string& section, const std::string& key,
                              const std::string& value, std::string* error = nullptr) override;
  // As the POSIX implementation: one replacement, all or nothing.
  bool WriteProfileStrings(const std::string& path, const std::string& section,
                           const std::vector<ProfileWrite>& writes, size_t* failed = nullptr,
                           std::string* error = nullptr) override;
  bool GetLocalAppDataFolder(std::string* folder) override;
  bool GetSystemMajorVersion(int* major) override;
  bool MakeSureDirectoryPathExists(const std::string& path) override;
  // Folders in memory are always made: empty.
  std::string FolderFailure() override { return {}; }
  bool GetHostExecutablePath(std::string* path) override;
  bool FileExists(const std::string& path) override;
  bool ReadFile(const std::string& path, std::string* contents) override;
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error = nullptr) override;
  std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                     std::string* error = nullptr) override;
  std::string Today() override;
  void ToWide(CodePage code_page, std::string_view text, std::u16string* out) override;
  void FromWide(CodePage code_page, std::u16string_view text, std::string* out) override;
  std::unique_ptr<ComObject> CreateComObject(const std::string& clsid) override;

 private:
  class Lock;

  // Adds every folder on the way to the last separator of |path|.
  void AddFoldersLocked(const std::string& path);
  bool FolderOfLocked(const std::string& path) const;
  void Unlock(const std::string& path);

  const std::unique_ptr<Env> platform_;
  const std::string app_data_;
  mutable std::mutex mu_;
  std::condition_variable unlocked_;
  std::map<std::string, std::string> files_;
  std::set<std::string> folders_;
  std::map<std::string, int> replacements_;
  std::set<std::string> locked_;
  std::string today_ = "2026-06-15";
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_MEMORY_ENV_H_
