// The key store's file calls on Linux: names are the bytes the system gives,
// which are UTF-8 on the systems the component serves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "key_store.h"
#include "store_files.h"

namespace tarvel::softkey {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string StoreDirFromEnvironment() {
  std::string dir = Env("WENDLE_SOFTKEY_DIR");
  if (!dir.empty()) return dir;
  // A relative XDG_DATA_HOME is not a base folder and is passed over.
  std::string data = Env("XDG_DATA_HOME");
  if (!data.empty() && data.front() == '/') return data + "/Tarvel/SoftKey";
  std::string home = Env("HOME");
  if (!home.empty()) return home + "/.local/share/Tarvel/SoftKey";
  return std::string();
}

fs::path PathFromUtf8(const std::string& utf8) { return fs::path(utf8); }

std::string Utf8FromPath(const fs::path& path) { return path.string(); }

bool ReadSmallFile(const std::string& path, size_t limit, std::string* content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<unsigned long long>(st.st_size) <= limit;
  if (ok) {
    content->clear();
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      content->append(buffer, static_cast<size_t>(n));
      if (content->size() > limit) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

bool MakeDirectories(const std::string& dir, std::string* error) {
  std::error_code ec;
  fs::path path(dir);
  fs::path partial;
  for (const fs::path& piece : path) {
    partial /= piece;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot create " + partial.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!fs::is_directory(path, ec)) {
    *error = dir + " is not a folder";
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view content, int mode,
                         std::string* error) {
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  // The mode given to open() is reduced by the umask; a key file must end
  // with exactly |mode|.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  size_t written = 0;
  while (ok && written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
  }
  return ok;
}

}  // namespace tarvel::softkey
