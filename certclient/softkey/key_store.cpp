#include "key_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "text.h"

namespace tarvel::softkey {

namespace fs = std::filesystem;

namespace {

// PEM files and key identifiers are small; anything larger is not ours.
constexpr size_t kFileLimit = 1 << 20;

constexpr std::string_view kKeyIdFile = "keyid.txt";
constexpr std::string_view kCertSuffix = ".pem";
constexpr std::string_view kKeySuffix = ".key.pem";
constexpr std::string_view kCrlSuffix = ".crl.pem";

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Names of the entries of |dir| that pass |keep|, sorted; errors end the
// listing quietly.
template <typename Keep>
std::vector<std::string> ListNames(const std::string& dir, Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (keep(*it, name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDirectory(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);
}

bool IsRegularFile(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_regular_file(ec);
}

bool MakeDirs(const std::string& dir, std::string* error) {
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

}  // namespace

std::string MakeCertId(std::string_view device, std::string_view name) {
  std::string id(kCertIdPrefix);
  id += '/';
  id += device;
  id += '/';
  id += name;
  return id;
}

bool ParseCertId(std::string_view id, std::string* device, std::string* name) {
  if (id.size() <= kCertIdPrefix.size() + 1 ||
      id.substr(0, kCertIdPrefix.size()) != kCertIdPrefix || id[kCertIdPrefix.size()] != '/') {
    return false;
  }
  std::string_view rest = id.substr(kCertIdPrefix.size() + 1);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view d = rest.substr(0, slash);
  std::string_view n = rest.substr(slash + 1);
  if (!IsSafeName(d) || !IsSafeName(n)) return false;
  device->assign(d);
  name->assign(n);
  return true;
}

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

std::string KeyStore::DeviceDir(std::string_view device) const {
  return root_ + "/devices/" + std::string(device);
}

std::string KeyStore::TrustDir() const { return root_ + "/trust"; }

std::vector<std::string> KeyStore::ListDevices() const {
  if (root_.empty()) return {};
  return ListNames(root_ + "/devices",
                   [](const fs::directory_entry& entry, const std::string& name) {
                     return IsSafeName(name) && IsDirectory(entry);
                   });
}

std::vector<UserCertFile> KeyStore::ListUserCerts() const {
  std::vector<UserCertFile> certs;
  for (const std::string& device : ListDevices()) {
    std::string dir = DeviceDir(device) + "/certs";
    auto files = ListNames(dir, [](const fs::directory_entry& entry, const std::string& file) {
      if (!EndsWith(file, kCertSuffix) || EndsWith(file, kKeySuffix)) return false;
      return IsSafeName(file.substr(0, file.size() - kCertSuffix.size())) && IsRegularFile(entry);
    });
    for (const std::string& file : files) {
      UserCertFile cert;
      if (!ReadSmallFile(dir + "/" + file, kFileLimit, &cert.pem)) continue;
      cert.device = device;
      cert.name = file.substr(0, file.size() - kCertSuffix.size());
      certs.push_back(std::move(cert));
    }
  }
  return certs;
}

bool KeyStore::ReadKeyId(std::string_view device, std::string* key_id) const {
  if (root_.empty() || !IsSafeName(device)) return false;
  std::string content;
  if (!ReadSmallFile(DeviceDir(device) + "/" + std::string(kKeyIdFile), kFileLimit, &content)) {
    return false;
  }
  size_t end = content.find_first_of("\r\n");
  std::string_view line(content.data(), end == std::string::npos ? content.size() : end);
  size_t first = line.find_first_not_of(" \t");
  size_t last = line.find_last_not_of(" \t");
  key_id->assign(first == std::string_view::npos ? std::string_view()
                                                 : line.substr(first, last - first + 1));
  return true;
}

bool KeyStore::ReadUserCert(std::string_view device, std::string_view name,
                            std::string* pem) const {
  if (root_.empty() || !IsSafeName(device) || !IsSafeName(name)) return false;
  return ReadSmallFile(DeviceDir(device) + "/certs/" + std::string(name) + std::string(kCertSuffix),
                       kFileLimit, pem);
}

std::vector<std::string> KeyStore::ReadTrustFiles(bool crls) const {
  std::vector<std::string> contents;
  if (root_.empty()) return contents;
  std::string dir = TrustDir();
  auto files = ListNames(dir, [crls](const fs::directory_entry& entry, const std::string& file) {
    if (file.empty() || file.front() == '.' || !EndsWith(file, kCertSuffix)) return false;
    return EndsWith(file, kCrlSuffix) == crls && IsRegularFile(entry);
  });
  for (const std::string& file : files) {
    std::string content;
    if (ReadSmallFile(dir + "/" + file, kFileLimit, &content))
      contents.push_back(std::move(content));
  }
  return contents;
}

bool KeyStore::WriteKeyId(std::string_view device, std::string_view key_id,
                          std::string* error) const {
  if (!IsSafeName(device)) {
    *error = "not a usable device name: " + std::string(device);
    return false;
  }
  if (key_id.find_first_of("\r\n") != std::string_view::npos) {
    *error = "a key identifier is one line";
    return false;
  }
  std::string dir = DeviceDir(device);
  if (!MakeDirs(dir + "/certs", error)) return false;
  std::string line(key_id);
  line += '\n';
  return WriteFileAtomically(dir + "/" + std::string(kKeyIdFile), line, 0644, error);
}

bool KeyStore::WriteUserCert(std::string_view device, std::string_view name,
                             std::string_view cert_pem, std::string_view key_pem,
                             std::string* error) const {
  if (!IsSafeName(device) || !IsSafeName(name)) {
    *error = "not a usable device or certificate name";
    return false;
  }
  std::string dir = DeviceDir(device) + "/certs";
  if (!MakeDirs(dir, error)) return false;
  std::string base = dir + "/" + std::string(name);
  if (!key_pem.empty() &&
      !WriteFileAtomically(base + std::string(kKeySuffix), key_pem, 0600, error)) {
    return false;
  }
  return WriteFileAtomically(base + std::string(kCertSuffix), cert_pem, 0644, error);
}

bool KeyStore::WriteTrustFile(std::string_view name, std::string_view pem, bool crl,
                              std::string* error) const {
  if (!IsSafeName(name)) {
    *error = "not a usable file name: " + std::string(name);
    return false;
  }
  if (!MakeDirs(TrustDir(), error)) return false;
  std::string path =
      TrustDir() + "/" + std::string(name) + std::string(crl ? kCrlSuffix : kCertSuffix);
  return WriteFileAtomically(path, pem, 0644, error);
}

}  // namespace tarvel::softkey
