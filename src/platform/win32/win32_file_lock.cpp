#include "platform/win32/win32_file_lock.h"

#include "platform/win32/windows_headers.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/scoped_handle.h"

namespace wendle {
namespace {

// Who may use the mutex: every user may wait for it and release it (the
// holder's own right), and so may low-integrity processes. Without the
// label where the system cannot read it.
constexpr const wchar_t* kMutexSecurity[] = {L"D:(A;;0x00100001;;;WD)S:(ML;;NW;;;LW)",
                                             L"D:(A;;0x00100001;;;WD)"};
constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// Mutex names are bounded; a longer file name is named by its hash.
constexpr size_t kMaxNamePart = 160;

void SetError(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
}

// "<what>: error N" with the calling thread's last error.
std::string LastError(const char* what) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s: error %lu", what,
                static_cast<unsigned long>(::GetLastError()));
  return text;
}

std::string TimedOut(int timeout_ms) {
  return "another writer held the lock for more than " +
         std::to_string(timeout_ms > 0 ? timeout_ms : 0) + " ms";
}

std::wstring Widen(const std::string& text) {
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
  }
  return wide;
}

void AppendHex(unsigned long long value, int digits, std::wstring* out) {
  wchar_t text[24];
  std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%0*llx", digits, value);
  out->append(text);
}

// The mutex's name for the file |name| in the folder |folder|: false (and
// an empty name) when the folder does not exist, false with *error when its
// identity cannot be had.
bool MutexName(const std::string& folder, const std::string& name, std::wstring* mutex_name,
               std::string* error) {
  ScopedHandle dir(::CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!dir.ok() || !::GetFileInformationByHandle(dir.get(), &info)) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      SetError(error, LastError("cannot open the folder to lock a file in it"));
    }
    return false;
  }
  std::wstring upper = Widen(name);
  if (!upper.empty()) ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  *mutex_name = L"Global\\WendleFileLock.";
  AppendHex(info.dwVolumeSerialNumber, 8, mutex_name);
  mutex_name->push_back(L'.');
  AppendHex((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 16,
            mutex_name);
  mutex_name->push_back(L'.');
  if (upper.size() <= kMaxNamePart) {
    mutex_name->append(upper);
  } else {
    unsigned long long hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : upper) hash = (hash ^ static_cast<unsigned>(c)) * 1099511628211ull;
    AppendHex(hash, 16, mutex_name);
  }
  return true;
}

// The mutexes this process holds, each with the thread that took it: the
// system lets that thread take its mutex again, which this lock may not.
class HeldMutexes {
 public:
  // Notes |name| as held by this thread; false when this thread holds it
  // already.
  bool Add(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const DWORD thread = ::GetCurrentThreadId();
    for (const auto& [held, owner] : held_) {
      if (held == name && owner == thread) return false;
    }
    held_.emplace_back(name, thread);
    return true;
  }
  void Remove(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const DWORD thread = ::GetCurrentThreadId();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (it->first == name && it->second == thread) {
        held_.erase(it);
        return;
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::wstring, DWORD>> held_;
};

HeldMutexes& Held() {
  static HeldMutexes held;
  return held;
}

// Creates the mutex |name|, or opens it when another process made it.
ScopedHandle OpenLockMutex(const std::wstring& name, std::string* error) {
  for (const wchar_t* sddl : kMutexSecurity) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
      continue;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE mutex = ::CreateMutexExW(&attributes, name.c_str(), 0, kMutexAccess);
    ::LocalFree(descriptor);
    if (mutex != nullptr) return ScopedHandle(mutex);
    if (::GetLastError() == ERROR_ACCESS_DENIED) break;
  }
  // Made by another with rights that let this caller open it, or a system
  // without the descriptors above.
  HANDLE mutex = ::OpenMutexW(kMutexAccess, FALSE, name.c_str());
  if (mutex == nullptr) mutex = ::CreateMutexExW(nullptr, name.c_str(), 0, kMutexAccess);
  if (mutex == nullptr) SetError(error, LastError("cannot open the lock"));
  return ScopedHandle(mutex);
}

// Locks a byte of the companion "<path>.lock" where it can be opened or
// created, polling until |deadline| (GetTickCount64); no handle where it
// cannot be had. False with *error when another holder kept it past the
// deadline.
bool LockCompanion(const std::string& path, ULONGLONG deadline, int timeout_ms,
                   ScopedHandle* companion, std::string* error) {
  ScopedHandle file(::CreateFileA((path + ".lock").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return true;
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at{};
    if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at)) {
      *companion = std::move(file);
      return true;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) {
      SetError(error, TimedOut(timeout_ms));
      return false;
    }
    const ULONGLONG left = deadline - now;
    ::Sleep(static_cast<DWORD>(left < pause ? left : pause));
    if (pause < 16) pause *= 2;
  }
}

// Holds the mutex (and the companion's byte) until destroyed.
class MutexLock : public FileLock {
 public:
  MutexLock(ScopedHandle mutex, std::wstring name, ScopedHandle companion)
      : mutex_(std::move(mutex)), name_(std::move(name)), companion_(std::move(companion)) {}
  ~MutexLock() override {
    if (companion_.ok()) {
      OVERLAPPED at{};
      ::UnlockFileEx(companion_.get(), 0, 1, 0, &at);
    }
    Held().Remove(name_);
    ::ReleaseMutex(mutex_.get());
  }

 private:
  ScopedHandle mutex_;
  std::wstring name_;
  ScopedHandle companion_;
};

}  // namespace

std::unique_ptr<FileLock> LockFileAt(const std::string& path, int timeout_ms, std::string* error) {
  const ULONGLONG wait = timeout_ms > 0 ? static_cast<ULONGLONG>(timeout_ms) : 0;
  const ULONGLONG deadline = ::GetTickCount64() + wait;
  const size_t last = path.find_last_of("\\/");
  const std::string folder = last == std::string::npos ? "." : path.substr(0, last == 0 ? 1 : last);
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  std::wstring mutex_name;
  std::string reason;
  if (!MutexName(folder, name, &mutex_name, &reason)) {
    if (reason.empty()) return std::make_unique<FileLock>();  // no folder: nothing to hold
    SetError(error, reason);
    return nullptr;
  }
  ScopedHandle mutex = OpenLockMutex(mutex_name, error);
  if (!mutex.ok()) return nullptr;
  const DWORD waited = ::WaitForSingleObject(mutex.get(), static_cast<DWORD>(wait));
  if (waited == WAIT_TIMEOUT) {
    SetError(error, TimedOut(timeout_ms));
    return nullptr;
  }
  // An abandoned mutex is had all the same: its holder ended, and every
  // replacement of the file is whole or not made.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    SetError(error, LastError("cannot lock"));
    return nullptr;
  }
  if (!Held().Add(mutex_name)) {
    // This thread holds it already: it is not let go before the deadline.
    ::ReleaseMutex(mutex.get());
    const ULONGLONG now = ::GetTickCount64();
    if (now < deadline) ::Sleep(static_cast<DWORD>(deadline - now));
    SetError(error, TimedOut(timeout_ms));
    return nullptr;
  }
  ScopedHandle companion;
  if (!LockCompanion(path, deadline, timeout_ms, &companion, error)) {
    Held().Remove(mutex_name);
    ::ReleaseMutex(mutex.get());
    return nullptr;
  }
  return std::make_unique<MutexLock>(std::move(mutex), std::move(mutex_name), std::move(companion));
}

}  // namespace wendle
