#include "fault_env.h"

#include <utility>

#include "platform/profile_writes.h"

namespace wendle::test {
namespace {

constexpr char kFullDisk[] = "No space left on device";

bool Refuse(std::string* error, const char* reason = kFullDisk) {
  if (error != nullptr) *error = reason;
  return false;
}

}  // namespace

FaultEnv::FaultEnv() : FaultEnv(Env::NewPlatformEnv(), nullptr) {}

FaultEnv::FaultEnv(Env* target) : FaultEnv(nullptr, target) {}

FaultEnv::FaultEnv(std::unique_ptr<Env> platform, Env* target)
    : EnvWrapper(target != nullptr ? target : platform.get()), platform_(std::move(platform)) {}

FaultEnv::~FaultEnv() = default;

bool FaultEnv::Fails(const char* name, const std::string& path) {
  ++calls;
  hit_ = fail_at > 0 && (calls == fail_at || (keep_failing && calls > fail_at));
  if (!hit_ || fault != Fault::kRefuse) return false;
  if (failed.empty()) {
    failed = name;
    failed_path = path;
  }
  return true;
}

bool FaultEnv::SyncFails(const char* name, const std::string& path, bool made,
                         std::string* error) {
  if (!hit_ || fault != Fault::kFolderSync || !made) return made;
  if (failed.empty()) {
    failed = name;
    failed_path = path;
  }
  return Refuse(error,
                "the folder sync failed (Input/output error): the change is in place but may not "
                "survive a power loss");
}

bool FaultEnv::ProfileWriteRefused(const std::string& path, const std::string& key) const {
  return failing_profile_writes.count(path) != 0 || refused_keys.count(key) != 0;
}

std::string FaultEnv::ReadProfileString(const std::string& path, const std::string& section,
                                        const std::string& key, size_t buffer_size) {
  ++profile_reads[key];
  if (Fails("ReadProfileString", path)) return "";  // as for an unreadable file
  return target()->ReadProfileString(path, section, key, buffer_size);
}

bool FaultEnv::WriteProfileString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& value,
                                  std::string* error) {
  profile_writes.push_back({path, section, key});
  if (Fails("WriteProfileString", path) || ProfileWriteRefused(path, key)) return Refuse(error);
  return SyncFails("WriteProfileString", path,
                   target()->WriteProfileString(path, section, key, value, error), error);
}

bool FaultEnv::WriteProfileStrings(const std::string& path, const std::string& section,
                                   const std::vector<ProfileWrite>& writes, size_t* failed_write,
                                   std::string* error) {
  if (profile_lists_key_by_key) {
    // The system's profile functions, each write through this Env.
    return WriteProfileStringsKeyByKey(this, path, section, writes, failed_write, error);
  }
  for (const ProfileWrite& write : writes) profile_writes.push_back({path, section, write.key});
  // One call for the whole list, as the platform makes one replacement of it.
  if (Fails("WriteProfileStrings", path)) {
    if (failed_write != nullptr) *failed_write = 0;
    return Refuse(error);
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    if (ProfileWriteRefused(path, writes[i].key)) {
      if (failed_write != nullptr) *failed_write = refused_keys.count(writes[i].key) != 0 ? i : 0;
      return Refuse(error);
    }
  }
  return SyncFails("WriteProfileStrings", path,
                   target()->WriteProfileStrings(path, section, writes, failed_write, error),
                   error);
}

bool FaultEnv::GetLocalAppDataFolder(std::string* folder) {
  if (!local_app_data_folder) return target()->GetLocalAppDataFolder(folder);
  *folder = *local_app_data_folder;
  return true;
}

bool FaultEnv::GetSystemMajorVersion(int* major) {
  if (!system_major_version) return target()->GetSystemMajorVersion(major);
  *major = *system_major_version;
  return true;
}

bool FaultEnv::MakeSureDirectoryPathExists(const std::string& path) {
  folders_asked.push_back(path);
  if (Fails("MakeSureDirectoryPathExists", path)) return false;
  switch (folders) {
    case Folders::kRefused:
      return false;
    case Folders::kNotTouched:
      return true;
    case Folders::kMade:
      break;
  }
  return target()->MakeSureDirectoryPathExists(path);
}

bool FaultEnv::GetHostExecutablePath(std::string* path) {
  if (!host_executable_path) return target()->GetHostExecutablePath(path);
  *path = *host_executable_path;
  return true;
}

bool FaultEnv::FileExists(const std::string& path) {
  if (Fails("FileExists", path)) return false;  // the one answer a failed test can give
  return target()->FileExists(path);
}

bool FaultEnv::ReadFile(const std::string& path, std::string* contents) {
  if (Fails("ReadFile", path) || unreadable.count(path) != 0) return false;
  return target()->ReadFile(path, contents);
}

bool FaultEnv::ReplaceFile(const std::string& path, std::string_view contents,
                           std::string* error) {
  ++replace_calls;
  ++replacements[path];
  if (before_replace) before_replace(path);
  if (Fails("ReplaceFile", path) || failing_replace.count(path) != 0) return Refuse(error);
  if (!read_only_folder.empty() && path.rfind(read_only_folder, 0) == 0) {
    return Refuse(error, "Permission denied");
  }
  return SyncFails("ReplaceFile", path, target()->ReplaceFile(path, contents, error), error);
}

std::unique_ptr<FileLock> FaultEnv::LockFile(const std::string& path, int timeout_ms,
                                             std::string* error) {
  if (Fails("LockFile", path)) {
    Refuse(error, "Resource temporarily unavailable");
    return nullptr;
  }
  return target()->LockFile(path, timeout_ms, error);
}

std::string FaultEnv::Today() { return today.empty() ? target()->Today() : today; }

}  // namespace wendle::test
