#include "key_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "store_files.h"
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

// Names of the entries of |dir| that pass |keep|, sorted; errors end the
// listing quietly.
template <typename Keep>
std::vector<std::string> ListNames(const std::string& dir, Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(dir), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = Utf8FromPath(it->path().filename());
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

std::string KeyStore::DeviceDir(std::string_view device) const {
  return root_ + "/devices/" + std::string(device);
}

std::string KeyStore::CertsDir(std::string_view device) const {
  return DeviceDir(device) + "/certs";
}

std::string KeyStore::KeyIdPath(std::string_view device) const {
  return DeviceDir(device) + "/" + std::string(kKeyIdFile);
}

std::string KeyStore::UserCertPath(std::string_view device, std::string_view name,
                                   bool key) const {
  return CertsDir(device) + "/" + std::string(name) + std::string(key ? kKeySuffix : kCertSuffix);
}

std::string KeyStore::TrustDir() const { return root_ + "/trust"; }

std::string KeyStore::TrustFilePath(std::string_view name, bool crl) const {
  return TrustDir() + "/" + std::string(name) + std::string(crl ? kCrlSuffix : kCertSuffix);
}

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
    std::string dir = CertsDir(device);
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
  if (!ReadSmallFile(KeyIdPath(device), kFileLimit, &content)) return false;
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
  return ReadSmallFile(UserCertPath(device, name, false), kFileLimit, pem);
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
    if (ReadSmallFile(dir + "/" + file, kFileLimit, &content)) {
      contents.push_back(std::move(content));
    }
  }
  return contents;
}

}  // namespace tarvel::softkey
