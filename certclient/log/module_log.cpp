#include "module_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#endif

#include <cstdio>

namespace zandor_log {
namespace {

#if defined(_WIN32)
// Both separators name folders; the log writes its own with "\".
constexpr char kSeparators[] = "\\/";
constexpr char kSeparator = '\\';
// Bytes go to the file as they are, and the handle is not inherited.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_BINARY | O_NOINHERIT;
int MakeOneFolder(const char* path) { return _mkdir(path); }
// rename does not replace an existing file here.
void RenameOver(const std::string& from, const std::string& to) {
  MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}
#else
constexpr char kSeparators[] = "/";
constexpr char kSeparator = '/';
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
int MakeOneFolder(const char* path) { return mkdir(path, 0700); }
void RenameOver(const std::string& from, const std::string& to) {
  std::rename(from.c_str(), to.c_str());
}
#endif

// Creates |folder| and its missing parents with mode 0700.
bool MakeFolder(const std::string& folder) {
  struct stat info{};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  for (size_t slash = folder.find_first_of(kSeparators, 1); slash != std::string::npos;
       slash = folder.find_first_of(kSeparators, slash + 1)) {
    std::string parent = folder.substr(0, slash);
    // A drive ("C:") exists or cannot be made.
    if (parent.size() == 2 && parent[1] == ':') continue;
    if (MakeOneFolder(parent.c_str()) != 0 && errno != EEXIST) return false;
  }
  if (MakeOneFolder(folder.c_str()) != 0 && errno != EEXIST) return false;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool ModuleLog::Open(const std::string& folder, bool recheck) {
  if (folder == folder_ && !path_.empty()) {
    if (fd_ >= 0 && (!recheck || StillAtPath())) return true;
    if (fd_ < 0 && open_failed_ && !recheck) return false;
  }
  Close();
  folder_ = folder;
  path_ = folder_ + kSeparator + module_ + ".log";
  open_failed_ = !OpenFile();
  return !open_failed_;
}

bool ModuleLog::OpenFile() {
  if (folder_.empty() || !MakeFolder(folder_)) return false;
  int fd;
  do {
    fd = ::open(path_.c_str(), kOpenFlags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  file_bytes_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool ModuleLog::StillAtPath() const {
  struct stat info{};
#if defined(_WIN32)
  // No inode numbers; an open file cannot be removed or replaced here anyway.
  return stat(path_.c_str(), &info) == 0;
#else
  return stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
#endif
}

void ModuleLog::Close() {
  // Lines that wait for a file that could not be opened stay pending.
  if (fd_ < 0) return;
  WritePending();
  ::close(fd_);
  fd_ = -1;
}

bool ModuleLog::WriteBytes(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd_, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
    file_bytes_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool ModuleLog::Reopen() {
  open_failed_ = !OpenFile();
  return !open_failed_;
}

bool ModuleLog::WritePending() {
  if (pending_.size() == 0) return true;
  bool ok = (fd_ >= 0 || Reopen()) && WriteBytes(pending_.data(), pending_.size());
  pending_.Clear();
  return ok;
}

void ModuleLog::Rotate() {
  ::close(fd_);
  fd_ = -1;
  static_assert(kKeptOldFiles < 10, "old files are numbered with one digit");
  // The oldest copy goes first, so that no rename below replaces a file: a
  // rename over an existing file makes some file systems write the renamed
  // file's data out at once, which a log has no need of.
  std::remove((path_ + '.' + static_cast<char>('0' + kKeptOldFiles)).c_str());
  for (int n = kKeptOldFiles; n > 1; --n) {
    std::string older = path_ + '.' + static_cast<char>('0' + n);
    std::string newer = path_ + '.' + static_cast<char>('0' + n - 1);
    RenameOver(newer, older);
  }
  RenameOver(path_, path_ + ".1");
  Reopen();
}

bool ModuleLog::CommitLine(size_t line_start, bool write_now, std::uint64_t max_file_bytes) {
  const bool due = write_now || pending_.size() >= kWriteThresholdBytes;
  if (fd_ < 0) {
    // The file could not be opened: the lines wait for the next write that
    // is due, which opens it again. Lines that would take the file it finds
    // beyond its bound start a new one.
    if (!due) return true;
    if (!Reopen()) {
      pending_.Clear();
      return false;
    }
    if (file_bytes_ > 0 && file_bytes_ + pending_.size() > max_file_bytes) Rotate();
    return WritePending();
  }
  bool ok = true;
  // The lines before this one end the current file when this one would take
  // it past its bound; a single line longer than the bound gets a file of its
  // own rather than being cut.
  if (file_bytes_ + line_start > 0 && file_bytes_ + pending_.size() > max_file_bytes) {
    if (line_start > 0) ok = WriteBytes(pending_.data(), line_start);
    pending_.DropFront(line_start);
    Rotate();
    if (fd_ < 0) {
      pending_.Clear();
      return false;
    }
  }
  if (due) ok = WritePending() && ok;
  return ok;
}

}  // namespace zandor_log
