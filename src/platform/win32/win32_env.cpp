#include "platform/win32/win32_env.h"

// The system headers first: the shell and debug-help headers build on them.
#include "platform/win32/windows_headers.h"

#include <dbghelp.h>
#include <shlobj.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/profile_writes.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_file_lock.h"
#include "platform/win32/win32_file_replacement.h"

namespace wendle {

std::unique_ptr<Env> Env::NewPlatformEnv() { return std::make_unique<Win32Env>(); }

namespace {

// The per-user local application-data folder, created when missing
// (CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE).
constexpr int kLocalAppDataCreate = 0x801C;
// The buffer of SHGetFolderPathA and GetModuleFileNameA.
constexpr DWORD kPathBufferSize = 260;

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// Puts the calling thread's last error into |error| (when not null) as
// "error N", the form the system's messages are looked up by.
void SetLastErrorText(std::string* error) {
  DWORD code = ::GetLastError();
  if (error == nullptr) return;
  char text[32];
  std::snprintf(text, sizeof(text), "error %lu", static_cast<unsigned long>(code));
  *error = text;
}

}  // namespace

std::string Win32Env::ReadProfileString(const std::string& path, const std::string& section,
                                        const std::string& key, size_t buffer_size) {
  if (buffer_size == 0) return {};
  std::string buffer(buffer_size, '\0');
  DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                            static_cast<DWORD>(buffer_size), path.c_str());
  buffer.resize(length < buffer_size ? length : buffer_size - 1);
  // A value cut on whole characters can end before the length returned.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

bool Win32Env::IsWritableProfileEntry(const std::string& section, const std::string& key,
                                      const std::string& value, std::string* error) {
  // A line break would let a value (from a server reply) add sections and
  // keys of its own to the file.
  const char* refusal = nullptr;
  if (HasLineBreak(value)) {
    refusal = "the value holds a line break";
  } else if (HasLineBreak(section) || HasLineBreak(key)) {
    refusal = "the name holds a line break";
  } else if (section.find(']') != std::string::npos) {
    refusal = "the section name holds \"]\"";
  } else if (key.find_first_not_of(" \t") == std::string::npos) {
    refusal = "the key is empty";
  } else if (key.find('=') != std::string::npos) {
    refusal = "the key holds \"=\"";
  }
  if (refusal != nullptr && error != nullptr) *error = refusal;
  return refusal == nullptr;
}

bool Win32Env::WriteProfileString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& value,
                                  std::string* error) {
  if (!IsWritableProfileEntry(section, key, value, error)) return false;
  if (::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str())) {
    return true;
  }
  SetLastErrorText(error);
  return false;
}

bool Win32Env::WriteProfileStrings(const std::string& path, const std::string& section,
                                   const std::vector<ProfileWrite>& writes, size_t* failed,
                                   std::string* error) {
  return WriteProfileStringsKeyByKey(this, path, section, writes, failed, error);
}

bool Win32Env::GetLocalAppDataFolder(std::string* folder) {
  char buffer[kPathBufferSize] = {0};
  HRESULT result =
      ::SHGetFolderPathA(nullptr, kLocalAppDataCreate, nullptr, SHGFP_TYPE_CURRENT, buffer);
  if (FAILED(result)) {
    char text[64];
    std::snprintf(text, sizeof(text), "no local application-data folder: error 0x%08lx",
                  static_cast<unsigned long>(result));
    folder_failure_ = text;
    return false;
  }
  std::string path = buffer;
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.empty()) return false;
  *folder = path;
  return true;
}

bool Win32Env::GetSystemMajorVersion(int* major) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!::GetVersionExA(&info)) return false;
  *major = static_cast<int>(info.dwMajorVersion);
  return true;
}

bool Win32Env::MakeSureDirectoryPathExists(const std::string& path) {
  // Creates every directory up to the last "\"; the rest names a file.
  if (::MakeSureDirectoryPathExists(path.c_str()) != FALSE) return true;
  std::string reason;
  SetLastErrorText(&reason);
  folder_failure_ = "cannot create " + path.substr(0, path.rfind('\\')) + ": " + reason;
  return false;
}

bool Win32Env::GetHostExecutablePath(std::string* path) {
  HMODULE module = ::GetModuleHandleA(nullptr);
  if (module == nullptr) return false;
  char buffer[kPathBufferSize] = {0};
  DWORD length = ::GetModuleFileNameA(module, buffer, kPathBufferSize);
  // A path that filled the buffer was cut.
  if (length == 0 || length >= kPathBufferSize) return false;
  path->assign(buffer, length);
  return true;
}

bool Win32Env::FileExists(const std::string& path) {
  return !path.empty() && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Env::ReadFile(const std::string& path, std::string* contents) {
  ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) return false;
    if (read == 0) break;
    data.append(buffer, read);
  }
  *contents = std::move(data);
  return true;
}

bool Win32Env::ReplaceFile(const std::string& path, std::string_view contents,
                           std::string* error) {
  return ReplaceFileContents(path, contents, error);
}

std::unique_ptr<FileLock> Win32Env::LockFile(const std::string& path, int timeout_ms,
                                             std::string* error) {
  return LockFileAt(path, timeout_ms, error);
}

std::string Win32Env::Today() {
  std::time_t now = std::time(nullptr);
  // The C runtime keeps localtime's result per thread.
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return {};
  char buffer[64] = {0};
  std::strftime(buffer, sizeof(buffer), "%Y-%m-%d", local);
  return buffer;
}

}  // namespace wendle
