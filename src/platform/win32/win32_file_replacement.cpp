#include "platform/win32/win32_file_replacement.h"

#include "platform/win32/windows_headers.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/scoped_handle.h"

namespace wendle {
namespace {

// How many names a writer tries for its temporary before it gives up.
constexpr int kTemporaryNameAttempts = 100;

// Puts the calling thread's last error into |error| (when not null) as
// "error N", the form the system's messages are looked up by.
void SetLastErrorText(std::string* error) {
  DWORD code = ::GetLastError();
  if (error == nullptr) return;
  char text[32];
  std::snprintf(text, sizeof(text), "error %lu", static_cast<unsigned long>(code));
  *error = text;
}

// The folder part of |path| (both separators count), "." for a bare name.
std::string FolderOf(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return ".";
  if (last == 0) return path.substr(0, 1);
  return path.substr(0, last);
}

// The part of |path| after its folder.
std::string NameOf(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  return last == std::string::npos ? path : path.substr(last + 1);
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

// Removes the file at |path| when no handle holds it: opened for deletion
// without sharing, it goes as this handle closes; held by another handle
// that does not share its deletion, it cannot be opened so.
void RemoveUnheld(const std::string& path) {
  ScopedHandle file(::CreateFileA(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

bool IsDigits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return count > 0;
}

// Whether |name| is "<digits>.<something>", the rest of one of ours after
// "<file>.tmp.".
bool IsWritersTemporary(const char* rest) {
  const char* dot = std::strchr(rest, '.');
  return dot != nullptr && dot[1] != '\0' && IsDigits(rest, static_cast<size_t>(dot - rest));
}

// Calls |each| with the name and details of each file in |folder| that
// |pattern| matches.
template <typename Each>
void ForEachFile(const std::string& folder, const std::string& pattern, Each each) {
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) each(found);
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
}

// Removes the temporaries of |name| in |folder| that no writer holds.
void RemoveDeadTemporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = name + kWin32TemporaryInfix;
  ForEachFile(folder, prefix + "*", [&](const WIN32_FIND_DATAA& found) {
    // The pattern also meets short names: the whole name is checked.
    if (_strnicmp(found.cFileName, prefix.c_str(), prefix.size()) == 0 &&
        IsWritersTemporary(found.cFileName + prefix.size())) {
      RemoveUnheld(folder + "\\" + found.cFileName);
    }
  });
}

// Creates this writer's temporary for |path| and holds it: writing and
// deleting (or renaming) are this handle's alone; others may only read.
ScopedHandle CreateTemporary(const std::string& path, std::string* error) {
  const unsigned long pid = ::GetCurrentProcessId();
  const unsigned long seed = ::GetTickCount() ^ (::GetCurrentThreadId() << 16);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    char rest[48];
    std::snprintf(rest, sizeof(rest), "%lu.%08lx", pid, (seed + attempt * 7919ul) & 0xFFFFFFFFul);
    const std::string temp = path + kWin32TemporaryInfix + rest;
    ScopedHandle file(::CreateFileA(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.ok()) return file;
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  SetLastErrorText(error);
  return ScopedHandle();
}

// Renames the file of |file| over |path|, replacing what is there.
bool RenameOver(HANDLE file, const std::string& path) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                           nullptr, 0);
  if (length <= 0) return false;
  // FILE_RENAME_INFO ends with the name; its start holds a handle, so the
  // buffer is aligned for one.
  const size_t bytes = sizeof(FILE_RENAME_INFO) + static_cast<size_t>(length) * sizeof(WCHAR);
  std::vector<ULONGLONG> buffer(bytes / sizeof(ULONGLONG) + 1, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
  ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), info->FileName,
                        length);
  return ::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes)) != FALSE;
}

// Removes the temporary of |file| (after a failure: it was not renamed).
void Discard(HANDLE file) {
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  ::SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof(remove));
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* error) {
  RemoveDeadTemporaries(FolderOf(path), NameOf(path));
  ScopedHandle file = CreateTemporary(path, error);
  if (!file.ok()) return false;
  if (!WriteAll(file.get(), contents) || !::FlushFileBuffers(file.get()) ||
      !RenameOver(file.get(), path)) {
    SetLastErrorText(error);
    Discard(file.get());
    return false;
  }
  if (!::FlushFileBuffers(file.get())) {
    char reason[160];
    std::snprintf(reason, sizeof(reason),
                  "the flush after the rename failed (error %lu): the change is in place but may "
                  "not survive a power loss",
                  static_cast<unsigned long>(::GetLastError()));
    if (error != nullptr) *error = reason;
    return false;
  }
  return true;
}

}  // namespace wendle
