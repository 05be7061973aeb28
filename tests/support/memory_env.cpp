#include "memory_env.h"

#include <chrono>
#include <utility>

#include "cache/cache_directory.h"
#include "platform/posix/ini_text.h"

namespace wendle::test {
namespace {

constexpr char kHostExecutable[] = "/mem/bin/host";
// INI files hold the default system code page, 936.
constexpr IniCharset kIniCharset = IniCharset::kCodePage936;

void SetError(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
}

}  // namespace

// Held for one path until destroyed.
class MemoryEnv::Lock : public FileLock {
 public:
  Lock(MemoryEnv* env, std::string path) : env_(env), path_(std::move(path)) {}
  ~Lock() override { env_->Unlock(path_); }

 private:
  MemoryEnv* const env_;
  const std::string path_;
};

MemoryEnv::MemoryEnv(std::string app_data)
    : platform_(Env::NewPlatformEnv()), app_data_(std::move(app_data)) {
  std::lock_guard<std::mutex> lock(mu_);
  AddFoldersLocked(app_data_ + "/");
  AddFoldersLocked(kHostExecutable);
}

MemoryEnv::~MemoryEnv() = default;

std::string MemoryEnv::CacheDir() { return GetMsgCacheFileDirectory(this); }

void MemoryEnv::SetFile(const std::string& path, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  AddFoldersLocked(path);
  files_[path] = std::string(bytes);
}

std::optional<std::string> MemoryEnv::File(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void MemoryEnv::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  files_.erase(path);
}

std::map<std::string, std::string> MemoryEnv::Files() const {
  std::lock_guard<std::mutex> lock(mu_);
  return files_;
}

int MemoryEnv::Replacements(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = replacements_.find(path);
  return it == replacements_.end() ? 0 : it->second;
}

void MemoryEnv::SetToday(std::string today) {
  std::lock_guard<std::mutex> lock(mu_);
  today_ = std::move(today);
}

// The same steps as the POSIX profile functions, over the files in memory.
std::string MemoryEnv::ReadProfileString(const std::string& path, const std::string& section,
                                         const std::string& key, size_t buffer_size) {
  if (buffer_size == 0) return {};
  std::string text;
  if (!ReadFile(path, &text)) return {};
  return ReadIniValue(text, section, key, buffer_size, kIniCharset);
}

bool MemoryEnv::WriteProfileString(const std::string& path, const std::string& section,
                                   const std::string& key, const std::string& value,
                                   std::string* error) {
  if (!IsWritableProfileEntry(section, key, value, error)) return false;
  std::string text;
  if (FileExists(path) && !ReadFile(path, &text)) {
    SetError(error, "Is a directory");
    return false;
  }
  return ReplaceFile(path, SetIniValue(text, section, key, value, kIniCharset), error);
}

bool MemoryEnv::IsWritableProfileEntry(const std::string& section, const std::string& key,
                                       const std::string& value, std::string* error) {
  const char* refusal = IniEntryRefusal(section, key, value, kIniCharset);
  if (refusal == nullptr) return true;
  SetError(error, refusal);
  return false;
}

bool MemoryEnv::WriteProfileStrings(const std::string& path, const std::string& section,
                                    const std::vector<ProfileWrite>& writes, size_t* failed,
                                    std::string* error) {
  if (failed != nullptr) *failed = 0;
  if (const char* refusal = IniWritesRefusal(section, writes, kIniCharset, failed)) {
    SetError(error, refusal);
    return false;
  }
  if (writes.empty()) return true;
  std::string text;
  if (FileExists(path) && !ReadFile(path, &text)) {
    SetError(error, "Is a directory");
    return false;
  }
  return ReplaceFile(path, SetIniValues(std::move(text), section, writes, kIniCharset), error);
}

bool MemoryEnv::GetLocalAppDataFolder(std::string* folder) {
  *folder = app_data_;
  return true;
}

bool MemoryEnv::GetSystemMajorVersion(int* major) {
  *major = 10;
  return true;
}

bool MemoryEnv::MakeSureDirectoryPathExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  AddFoldersLocked(path);
  return true;
}

bool MemoryEnv::GetHostExecutablePath(std::string* path) {
  *path = kHostExecutable;
  return true;
}

bool MemoryEnv::FileExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return files_.count(path) != 0 || folders_.count(path) != 0;
}

bool MemoryEnv::ReadFile(const std::string& path, std::string* contents) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return false;
  *contents = it->second;
  return true;
}

bool MemoryEnv::ReplaceFile(const std::string& path, std::string_view contents,
                            std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (folders_.count(path) != 0) {
    SetError(error, "Is a directory");
    return false;
  }
  if (!FolderOfLocked(path)) {
    SetError(error, "No such file or directory");
    return false;
  }
  files_[path] = std::string(contents);
  ++replacements_[path];
  return true;
}

std::unique_ptr<FileLock> MemoryEnv::LockFile(const std::string& path, int timeout_ms,
                                              std::string* error) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!unlocked_.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                          [&] { return locked_.count(path) == 0; })) {
    SetError(error, "Resource temporarily unavailable");
    return nullptr;
  }
  locked_.insert(path);
  return std::make_unique<Lock>(this, path);
}

void MemoryEnv::Unlock(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    locked_.erase(path);
  }
  unlocked_.notify_all();
}

std::string MemoryEnv::Today() {
  std::lock_guard<std::mutex> lock(mu_);
  return today_;
}

void MemoryEnv::ToWide(CodePage code_page, std::string_view text, std::u16string* out) {
  std::lock_guard<std::mutex> lock(mu_);
  platform_->ToWide(code_page, text, out);
}

void MemoryEnv::FromWide(CodePage code_page, std::u16string_view text, std::string* out) {
  std::lock_guard<std::mutex> lock(mu_);
  platform_->FromWide(code_page, text, out);
}

std::unique_ptr<ComObject> MemoryEnv::CreateComObject(const std::string& clsid) {
  return platform_->CreateComObject(clsid);
}

void MemoryEnv::AddFoldersLocked(const std::string& path) {
  for (size_t sep = path.find('/', 1); sep != std::string::npos; sep = path.find('/', sep + 1)) {
    folders_.insert(path.substr(0, sep));
  }
}

bool MemoryEnv::FolderOfLocked(const std::string& path) const {
  size_t last = path.rfind('/');
  if (last == std::string::npos) return false;
  return last == 0 || folders_.count(path.substr(0, last)) != 0;
}

}  // namespace wendle::test
