#include "platform/posix/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <thread>

#include "platform/posix/file_calls.h"
#include "platform/posix/link_target.h"
#include "platform/posix/scoped_fd.h"

namespace wendle {
namespace {

// How long an in-place rewrite waits for another one of the same file.
constexpr int kInPlaceWaitMs = 10000;

void SetError(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
}

void SetErrno(std::string* error, int err) { SetError(error, std::strerror(err)); }

// Whether creating a file in a folder failed for the folder's own rights.
bool IsFolderRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

bool WriteAllAt(FileCalls& sys, int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t n = sys.WriteAt(fd, data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

bool ReadAllAt(FileCalls& sys, int fd, size_t size, std::string* out) {
  out->assign(size, '\0');
  size_t used = 0;
  while (used < size) {
    ssize_t n = sys.ReadAt(fd, out->data() + used, size - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out->resize(used);
  return true;
}

// The pid in a temporary's name after "<file>.tmp.", or 0 when the rest is
// not "<digits>.<something>" (not one of ours).
pid_t TemporaryWriter(const char* rest) {
  char* end = nullptr;
  errno = 0;
  long pid = std::strtol(rest, &end, 10);
  if (errno != 0 || end == rest || *end != '.' || pid <= 0 || rest[0] == '+' || rest[0] == '-') {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporaries of |name| in |folder| left by writers that are
// gone: their process does not run and nobody holds their lock (a writer
// in another process namespace may look gone by its number and still hold
// it). This process's own are left to its threads.
void RemoveDeadTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = name + kTemporaryInfix;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* rest = entry->d_name + prefix.size();
    const pid_t writer = TemporaryWriter(rest);
    if (writer == 0 || writer == self || ProcessRuns(writer)) continue;
    std::string temp = folder + "/" + entry->d_name;
    ScopedFd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat held, named;
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::lstat(temp.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      ::unlink(temp.c_str());
    }
  }
  ::closedir(dir);
}

// Takes a write lock on the whole of |fd| for an in-place rewrite, waiting
// for another in-place writer at most kInPlaceWaitMs. Open-description
// locks where the system has them, so threads of one process take turns too.
bool LockInPlace(FileCalls& sys, int fd, std::string* error) {
  struct flock range{};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
#if defined(F_OFD_SETLK)
  const int command = F_OFD_SETLK;
#else
  const int command = F_SETLK;
#endif
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kInPlaceWaitMs);
  std::chrono::milliseconds pause(1);
  while (sys.LockRange(fd, command, &range) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      SetErrno(error, errno);
      return false;
    }
    if (Clock::now() >= deadline) {
      SetError(error, "another writer kept rewriting the file");
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
  return true;
}

// Reserves room on disk for |size| bytes of |fd| without changing its size,
// so a full disk fails here, before the file is touched. Where the system
// cannot reserve without growing the file, nothing is reserved.
bool ReserveRoom(FileCalls& sys, int fd, size_t size, std::string* error) {
  if (sys.Reserve(fd, static_cast<off_t>(size)) == 0) return true;
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
    SetErrno(error, errno);
    return false;
  }
  return true;
}

// The byte that pads a shorter text to the length of the file it replaces:
// blanks may follow the root element of an XML document and end any line of
// an INI file, so the text and its padding read as the text alone.
constexpr char kPadding = ' ';

// Makes |fd|, a file of |size| bytes, hold |text|, one step after another,
// each of which leaves a file that reads as the one before the step or as
// |text|: first |text| padded with blanks to |size| goes over the first
// bytes and is synced, and only then is the file cut to the text's length
// and synced again. A longer text is written and synced. False with
// *failure set to the errno of the step that failed.
bool WriteOver(FileCalls& sys, int fd, std::string_view text, size_t size, int* failure) {
  std::string padded;
  std::string_view image = text;
  if (text.size() < size) {
    padded.reserve(size);
    padded.assign(text);
    padded.append(size - text.size(), kPadding);
    image = padded;
  }
  if (!WriteAllAt(sys, fd, image, 0) || sys.Sync(fd) != 0 ||
      (text.size() < size &&
       (sys.Truncate(fd, static_cast<off_t>(text.size())) != 0 || sys.Sync(fd) != 0))) {
    *failure = errno;
    return false;
  }
  return true;
}

bool RewriteInPlace(FileCalls& sys, const std::string& target, std::string_view contents,
                    std::string* error) {
  bool readable = true;
  ScopedFd fd(sys.Open(target.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (!fd.ok() && errno == EACCES) {
    readable = false;
    fd.Reset(sys.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0));
  }
  if (!fd.ok()) {
    SetErrno(error, errno);
    return false;
  }
  if (!LockInPlace(sys, fd.get(), error)) return false;
  struct stat st;
  if (sys.Stat(fd.get(), &st) != 0) {
    SetErrno(error, errno);
    return false;
  }
  const size_t old_size = static_cast<size_t>(st.st_size);
  // The old bytes, to put back when a step fails. A file that may be read
  // but whose bytes cannot be is left alone: nothing could restore it.
  std::string old;
  if (readable && !ReadAllAt(sys, fd.get(), old_size, &old)) {
    SetErrno(error, errno);
    return false;
  }
  if (contents.size() > old_size && !ReserveRoom(sys, fd.get(), contents.size(), error)) {
    return false;
  }
  int failure = 0;
  if (WriteOver(sys, fd.get(), contents, old_size, &failure)) return true;
  // The old text goes back the same way, over whatever the failed step left
  // (when its size cannot be had: at most the longer of the two texts).
  if (readable) {
    size_t now = std::max(old_size, contents.size());
    if (sys.Stat(fd.get(), &st) == 0) now = static_cast<size_t>(st.st_size);
    int ignored = 0;
    WriteOver(sys, fd.get(), old, now, &ignored);
  }
  SetErrno(error, failure);
  return false;
}

// Answers of fsync(2) that say the folder cannot be synced at all on this
// file system, rather than that the sync failed.
bool IsSyncNotSupported(int err) {
  return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == EROFS;
}

// Syncs |folder| after a rename in it, so that the rename survives a power
// loss. A file system that cannot sync a folder counts as synced; a folder
// this writer may not open (one it may write but not read) is synced with
// the whole file system, through |file|, the renamed file. On failure
// *error says that the change is made but may be lost.
bool SyncFolder(FileCalls& sys, const std::string& folder, int file, std::string* error) {
  int err = 0;
  ScopedFd fd(sys.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (fd.ok()) {
    if (sys.Sync(fd.get()) == 0) return true;
    err = errno;
    if (IsSyncNotSupported(err)) return true;
  } else {
    err = errno;
    if (err == EACCES) {
      if (sys.SyncFileSystem(file) == 0) return true;
      err = errno;
    }
  }
  SetError(error, std::string("the folder sync failed (") + std::strerror(err) +
                      "): the change is in place but may not survive a power loss");
  return false;
}

enum class Outcome { kReplaced, kFailed, kInPlace };

// The atomic replacement; kInPlace when it cannot keep what the file is.
Outcome ReplaceByRename(FileCalls& sys, const std::string& target, const struct stat* old,
                        std::string_view contents, std::string* error) {
  const std::string folder = FolderOf(target);
  RemoveDeadTemporaries(folder, NameOf(target));
  std::string temp = target + kTemporaryInfix + std::to_string(::getpid()) + ".XXXXXX";
  ScopedFd fd(sys.MakeTemporary(temp.data(), O_CLOEXEC));
  if (!fd.ok()) {
    int err = errno;
    if (old != nullptr && IsFolderRefusal(err)) return Outcome::kInPlace;
    SetErrno(error, err);
    return Outcome::kFailed;
  }
  // Marks the temporary as a live writer's until it is renamed or removed.
  sys.Flock(fd.get(), LOCK_EX);
  auto fail = [&](int err) {
    sys.Unlink(temp.c_str());
    SetErrno(error, err);
    return Outcome::kFailed;
  };
  if (old != nullptr) {
    struct stat mine;
    if (sys.Stat(fd.get(), &mine) != 0) return fail(errno);
    if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) &&
        sys.ChangeOwner(fd.get(), old->st_uid, old->st_gid) != 0) {
      sys.Unlink(temp.c_str());
      return Outcome::kInPlace;
    }
    // After the owner: changing it clears the set-id bits.
    if (sys.ChangeMode(fd.get(), old->st_mode & 07777) != 0) return fail(errno);
  }
  if (!WriteAllAt(sys, fd.get(), contents, 0) || sys.Sync(fd.get()) != 0) return fail(errno);
  if (sys.Rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename cannot be taken back: a failed sync of the folder leaves the
  // new file in place and fails the replacement.
  return SyncFolder(sys, folder, fd.get(), error) ? Outcome::kReplaced : Outcome::kFailed;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* error) {
  return ReplaceFileContents(path, contents, error, SystemFileCalls());
}

bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* error,
                         FileCalls& sys) {
  const std::string target = LinkTarget(path);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    SetErrno(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  if (exists && st.st_nlink > 1) return RewriteInPlace(sys, target, contents, error);
  switch (ReplaceByRename(sys, target, exists ? &st : nullptr, contents, error)) {
    case Outcome::kReplaced:
      return true;
    case Outcome::kFailed:
      return false;
    case Outcome::kInPlace:
      break;
  }
  return RewriteInPlace(sys, target, contents, error);
}

}  // namespace wendle
