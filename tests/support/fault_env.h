// The tests' one Env with switches: an EnvWrapper over the platform's own
// Env (or another) that sets the clock and what the system reports, fails
// chosen calls as the system fails them, and records what it was asked, in
// the manner of a test file system with named switches. Every switch is off
// until a test sets it; a switch that is off leaves the call to the target.
//
//   wendle::test::FaultEnv env;
//   env.today = "2024-03-01";
//   env.failing_replace.insert(path);   // as a full disk, every time
//   env.fail_at = 3;                     // the third file call fails, once
//   env.keep_failing = true;             // ... and every one after it
//   ... run the library against &env ...
//   EXPECT_EQ(env.failed, "ReplaceFile");
//
// Failures give what the system gives for them: false (a null lock, an empty
// INI value) and, where the call has one, the system's reason in *error.
// Not safe to use from several threads at once.
#ifndef WENDLE_TESTS_SUPPORT_FAULT_ENV_H_
#define WENDLE_TESTS_SUPPORT_FAULT_ENV_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace wendle::test {

class FaultEnv : public EnvWrapper {
 public:
  // Over the platform's own Env, which it holds.
  FaultEnv();
  // Over |target|. REQUIRES: |target| outlives the FaultEnv.
  explicit FaultEnv(Env* target);
  ~FaultEnv() override;

  // --- The clock and what the system reports.

  // Today() gives this date when it is not empty.
  std::string today;
  // GetSystemMajorVersion gives this version.
  std::optional<int> system_major_version;
  // GetLocalAppDataFolder gives this folder (which need not exist).
  std::optional<std::string> local_app_data_folder;
  // GetHostExecutablePath gives this path.
  std::optional<std::string> host_executable_path;

  // --- Folders.

  enum class Folders {
    kMade,       // MakeSureDirectoryPathExists is the target's
    kRefused,    // it fails
    kNotTouched  // it succeeds without touching the disk
  };
  Folders folders = Folders::kMade;
  // Every path MakeSureDirectoryPathExists was given, in order.
  std::vector<std::string> folders_asked;

  // --- Files that fail every time, leaving the file as it was.

  // ReadFile of these paths fails, as for a file this user may not read (its
  // existence still shows).
  std::set<std::string> unreadable;
  // ReplaceFile of these paths fails with "No space left on device".
  std::set<std::string> failing_replace;
  // ReplaceFile of a path that begins with this folder fails with
  // "Permission denied", as in a folder this user may not write (INI writes
  // are the target's).
  std::string read_only_folder;
  // WriteProfileString and WriteProfileStrings of these files fail with "No
  // space left on device".
  std::set<std::string> failing_profile_writes;
  // Writes of these keys, alone or in a list, fail with "No space left on
  // device".
  std::set<std::string> refused_keys;
  // WriteProfileStrings writes its list as one WriteProfileString of this
  // Env after another, as the system's profile functions on Windows write,
  // so that a failure leaves the writes before it made. Otherwise a list
  // that one of the switches above fails writes nothing (*failed is the
  // refused key's write, else 0), and a list they let pass is the target's.
  bool profile_lists_key_by_key = false;

  // --- The Nth call of the facilities that read or write files.
  //
  // ReadProfileString, WriteProfileString, WriteProfileStrings,
  // MakeSureDirectoryPathExists, FileExists, ReadFile, ReplaceFile and
  // LockFile are counted; the call numbered fail_at fails, and with
  // keep_failing every later one too, as a disk that stays full.

  enum class Fault {
    // Before it does anything, as on a full disk.
    kRefuse,
    // Only a call that replaces a file (ReplaceFile, WriteProfileString,
    // WriteProfileStrings) fails, and after its rename: the new file is in
    // place and the sync of its folder fails, as the platform reports it.
    // Other calls are made as usual.
    kFolderSync,
  };
  // The number of the call that fails; 0 fails none.
  int fail_at = 0;
  bool keep_failing = false;
  Fault fault = Fault::kRefuse;
  // The calls counted so far, and the name and path of the first that
  // failed ("" when none did).
  int calls = 0;
  std::string failed;
  std::string failed_path;

  // --- What the Env was asked.

  // The number of ReplaceFile calls, and of those for each path.
  int replace_calls = 0;
  std::map<std::string, int> replacements;
  // Called with the path before each replacement is made.
  std::function<void(const std::string& path)> before_replace;
  // One key write, alone or of a list, as it was asked for.
  struct ProfileKeyWrite {
    std::string path;
    std::string section;
    std::string key;
  };
  std::vector<ProfileKeyWrite> profile_writes;
  // The number of ReadProfileString calls for each key.
  std::map<std::string, int> profile_reads;

  std::string ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, size_t buffer_size) override;
  bool WriteProfileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value,
                          std::string* error = nullptr) override;
  bool WriteProfileStrings(const std::string& path, const std::string& section,
                           const std::vector<ProfileWrite>& writes, size_t* failed = nullptr,
                           std::string* error = nullptr) override;
  bool GetLocalAppDataFolder(std::string* folder) override;
  bool GetSystemMajorVersion(int* major) override;
  bool MakeSureDirectoryPathExists(const std::string& path) override;
  bool GetHostExecutablePath(std::string* path) override;
  bool FileExists(const std::string& path) override;
  bool ReadFile(const std::string& path, std::string* contents) override;
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error = nullptr) override;
  std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                     std::string* error = nullptr) override;
  std::string Today() override;

 private:
  FaultEnv(std::unique_ptr<Env> platform, Env* target);

  // Counts a call; whether it fails before it is made.
  bool Fails(const char* name, const std::string& path);
  // For the replacement just counted and made (|made| its result): false
  // with the platform's reason for a failed folder sync when it is one that
  // fails, |made| otherwise.
  bool SyncFails(const char* name, const std::string& path, bool made, std::string* error);
  // Whether the write of |key| to |path| fails by a switch of files or keys.
  bool ProfileWriteRefused(const std::string& path, const std::string& key) const;

  std::unique_ptr<Env> platform_;
  bool hit_ = false;  // whether the call counted last is one that fails
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_FAULT_ENV_H_
