#include "platform/win32/win32_env.h"

// The system headers first: the shell and debug-help headers build on them.
#include "platform/win32/windows_headers.h"

#include <dbghelp.h>
#include <shlobj.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace wendle {

std::unique_ptr<Env> Env::NewPlatformEnv() { return std::make_unique<Win32Env>(); }

namespace {

// The per-user local application-data folder, created when missing
// (CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE).
constexpr int kLocalAppDataCreate = 0x801C;
// The buffer of SHGetFolderPathA and GetModuleFileNameA.
constexpr DWORD kPathBufferSize = 260;

// Closes a file handle when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes now; false when closing failed (unwritten data lost).
  bool Close() {
    if (!ok()) return true;
    BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }
  // Gives the handle up without closing it.
  void Release() { handle_ = INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// The folder part of |path| (both separators count), "." for a bare name.
std::string FolderOf(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return ".";
  if (last == 0) return path.substr(0, 1);
  return path.substr(0, last);
}

bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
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
  // GetTempFileNameA makes a new empty file of a unique name in the folder,
  // so the final move stays on one volume and replaces in one step.
  char temp[MAX_PATH] = {0};
  if (::GetTempFileNameA(FolderOf(path).c_str(), "wdl", 0, temp) == 0) {
    SetLastErrorText(error);
    return false;
  }
  bool ok;
  {
    ScopedHandle file(::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ok = file.ok() && WriteAll(file.get(), contents) && ::FlushFileBuffers(file.get());
    ok = file.Close() && ok;
  }
  if (ok && ::MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetLastErrorText(error);
  ::DeleteFileA(temp);
  return false;
}

namespace {

// Holds a byte-range lock taken with LockFileEx until destroyed.
class RangeLock : public FileLock {
 public:
  RangeLock(HANDLE file, DWORD offset_high) : file_(file), offset_high_(offset_high) {}
  ~RangeLock() override {
    OVERLAPPED at{};
    at.OffsetHigh = offset_high_;
    ::UnlockFileEx(file_.get(), 0, 1, 0, &at);
  }

 private:
  ScopedHandle file_;
  DWORD offset_high_;
};

// The byte locked when the file itself must hold the lock: far beyond any
// end of file, so the lock (which Windows enforces on reads and writes of
// the bytes it covers) never keeps a reader or the writer from the data.
constexpr DWORD kInPlaceLockOffsetHigh = 0x7FFFFFFF;

bool IsFolderRefusal(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ||
         code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

// The lock is a byte of a companion file, the file's name with ".lock"
// added, created on first use and never removed: MoveFileEx replaces the
// file itself by another, which would take a lock held on it away. Where
// the companion cannot be created (a folder the caller may not write into),
// a byte far past the end of the file itself is locked instead; there the
// file is written in place. When the file does not exist either, nothing
// can create it with the caller's rights, and the lock holds nothing.
// Locks belong to a handle: two threads of one process, each opening the
// companion, exclude each other as two processes do.
std::unique_ptr<FileLock> Win32Env::LockFile(const std::string& path, int timeout_ms,
                                             std::string* error) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const std::string companion = path + ".lock";
  DWORD offset_high = 0;
  HANDLE handle = ::CreateFileA(companion.c_str(), GENERIC_READ, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (!IsFolderRefusal(::GetLastError())) {
      SetLastErrorText(error);
      return nullptr;
    }
    handle = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return std::make_unique<FileLock>();
      }
      SetLastErrorText(error);
      return nullptr;
    }
    offset_high = kInPlaceLockOffsetHigh;
  }
  ScopedHandle file(handle);
  const ULONGLONG start = ::GetTickCount64();
  const ULONGLONG wait = timeout_ms > 0 ? static_cast<ULONGLONG>(timeout_ms) : 0;
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at{};
    at.OffsetHigh = offset_high;
    if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at)) {
      break;
    }
    DWORD code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      SetLastErrorText(error);
      return nullptr;
    }
    ULONGLONG waited = ::GetTickCount64() - start;
    if (waited >= wait) {
      if (error != nullptr) {
        *error = "another writer held the lock for more than " + std::to_string(wait) + " ms";
      }
      return nullptr;
    }
    ULONGLONG left = wait - waited;
    ::Sleep(static_cast<DWORD>(left < pause ? left : pause));
    if (pause < 16) pause *= 2;
  }
  // The handle moves into the lock, which unlocks and closes it.
  auto lock = std::make_unique<RangeLock>(file.get(), offset_high);
  file.Release();
  return lock;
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
