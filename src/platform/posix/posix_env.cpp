#include "platform/posix/posix_env.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/file_lock.h"
#include "platform/posix/file_replacement.h"
#include "platform/posix/iconv_converter.h"
#include "platform/log.h"
#include "platform/posix/ini_text.h"
#include "platform/posix/scoped_fd.h"

namespace wendle {

std::unique_ptr<Env> Env::NewPlatformEnv() { return std::make_unique<PosixEnv>(); }

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates each missing folder from the top down. For "/a/b" the search starts after the leading
// "/", so the parts tried are "/a" and then "/a/b". On failure errno holds the reason, which the
// callers put into their messages, and the folders made so far stay.
bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return true;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    std::string part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // EEXIST is also what a plain file of that name gives, so the kind is checked here. stat
    // follows links, so a link to a folder passes.
    if (!IsDirectory(part)) {
      errno = ENOTDIR;
      return false;
    }
  }
  return true;
}

void SetError(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
}

// Whether |charset| is a code page this layer converts: the built-in 936, or
// one iconv knows.
bool KnownCodePage(const char* charset) {
  if (IsCodePage936(charset)) return true;
  iconv_t probe = ::iconv_open("UTF-16LE", charset);
  if (probe == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(probe);
  return true;
}

}  // namespace

PosixEnv::PosixEnv() {
  const char* charset = std::getenv("WENDLE_CODEPAGE");
  system_charset_ = "CP936";
  // An empty variable counts as unset.
  if (charset != nullptr && charset[0] != '\0') {
    if (KnownCodePage(charset)) {
      system_charset_ = charset;
    } else {
      // A code page that is neither built in nor known to iconv is said once
      // a process; CP936 stands.
      static std::atomic<bool> said{false};
      if (!said.exchange(true)) {
        WENDLE_LOG(2, "[PosixEnv]WENDLE_CODEPAGE \"%s\" is not a known code page: ignored, CP936 used.",
                   charset);
      }
    }
  }
  code_page_936_ = IsCodePage936(system_charset_);
}

PosixEnv::~PosixEnv() = default;

std::string PosixEnv::ReadProfileString(const std::string& path, const std::string& section,
                                        const std::string& key, size_t buffer_size) {
  if (buffer_size == 0) return {};
  std::string text;
  // A file that cannot be read gives the same empty string as a missing key.
  if (!ReadFile(path, &text)) return {};
  return ReadIniValue(text, section, key, buffer_size, IniCharsetOf());
}

bool PosixEnv::WriteProfileString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& value,
                                  std::string* error) {
  if (!IsWritableProfileEntry(section, key, value, error)) return false;
  std::string text;
  if (FileExists(path) && !ReadFile(path, &text)) {
    SetError(error, std::strerror(errno));
    return false;
  }
  return ReplaceFile(path, SetIniValue(text, section, key, value, IniCharsetOf()), error);
}

bool PosixEnv::IsWritableProfileEntry(const std::string& section, const std::string& key,
                                      const std::string& value, std::string* error) {
  const char* refusal = IniEntryRefusal(section, key, value, IniCharsetOf());
  if (refusal == nullptr) return true;
  SetError(error, refusal);
  return false;
}

bool PosixEnv::WriteProfileStrings(const std::string& path, const std::string& section,
                                   const std::vector<ProfileWrite>& writes, size_t* failed,
                                   std::string* error) {
  // Stays 0 when the file and not an entry is at fault, so the index has a meaning only for a
  // refused entry.
  if (failed != nullptr) *failed = 0;
  if (const char* refusal = IniWritesRefusal(section, writes, IniCharsetOf(), failed)) {
    SetError(error, refusal);
    return false;
  }
  // With nothing to write the file is neither read nor created.
  if (writes.empty()) return true;
  // The same edits as one WriteProfileString after another, made in memory.
  std::string text;
  if (FileExists(path) && !ReadFile(path, &text)) {
    SetError(error, std::strerror(errno));
    return false;
  }
  return ReplaceFile(path, SetIniValues(std::move(text), section, writes, IniCharsetOf()), error);
}

bool PosixEnv::GetLocalAppDataFolder(std::string* folder) {
  std::string base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative path is passed over as if unset, here and for HOME below, so the result does not
  // depend on the working directory.
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      // The entry lies in storage that a later getpwuid call may overwrite; its folder name is
      // copied into |base| before that.
      struct passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
      folder_failure_ = "no absolute XDG_DATA_HOME or HOME, and no home folder in the user database";
      return false;
    }
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!MakeDirectories(base)) {
    folder_failure_ = "cannot create " + base + ": " + std::strerror(errno);
    return false;
  }
  *folder = base;
  return true;
}

bool PosixEnv::GetSystemMajorVersion(int* major) {
  // POSIX systems have no low-integrity twin of the per-user folder; report a
  // version that does not select one.
  *major = 10;
  return true;
}

// Only the part before the last "/" is created: "/a/b/c.ini" makes "/a" and "/a/b", while "/a/b/"
// makes both as well. A bare name or a name in the root needs nothing.
bool PosixEnv::MakeSureDirectoryPathExists(const std::string& path) {
  size_t last = path.rfind('/');
  if (last == std::string::npos) return true;
  if (MakeDirectories(path.substr(0, last))) return true;
  folder_failure_ = "cannot create " + path.substr(0, last) + ": " + std::strerror(errno);
  return false;
}

bool PosixEnv::GetHostExecutablePath(std::string* path) {
  char buffer[4096];
  // readlink writes no closing zero, so the path is taken by the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  path->assign(buffer, static_cast<size_t>(n));
  return true;
}

bool PosixEnv::FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// *contents is changed only after the whole file has been read; a failure leaves it as it was.
bool PosixEnv::ReadFile(const std::string& path, std::string* contents) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  // Read straight into a string of the file's size, growing it only when the
  // file grew meanwhile. A few bytes more are kept in reserve, so that the
  // zero bytes an XML parser's copy appends (PaddedXmlText) fit without
  // moving a large file's bytes once more.
  struct stat st;
  size_t size = (::fstat(fd.get(), &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  std::string data;
  data.reserve(size + 8);
  // The extra byte lets the end of the file show without growing the string: 100 bytes are read
  // into 101, and the next read, with one byte of room, returns 0.
  data.resize(size + 1);
  size_t used = 0;
  for (;;) {
    // Also serves files that report size 0 though they have content: the string grows from 1 byte
    // to 65538.
    if (used == data.size()) data.resize(data.size() * 2 + 65536);
    ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  data.resize(used);
  *contents = std::move(data);
  return true;
}

bool PosixEnv::ReplaceFile(const std::string& path, std::string_view contents,
                           std::string* error) {
  return ReplaceFileContents(path, contents, error);
}

std::unique_ptr<FileLock> PosixEnv::LockFile(const std::string& path, int timeout_ms,
                                             std::string* error) {
  return LockFileAt(path, timeout_ms, error);
}

// The date is in local time, such as "2024-03-09", and empty when the time cannot be converted.
std::string PosixEnv::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char buffer[64] = {0};
  if (::localtime_r(&now, &local) == nullptr) return {};
  std::strftime(buffer, sizeof(buffer), "%Y-%m-%d", &local);
  return buffer;
}

}  // namespace wendle
