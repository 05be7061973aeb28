// The key store folder on Windows: the layout of the Linux component
// (certclient/softkey/README.md), read with the system's wide-character
// file calls. Names are UTF-8 inside the component. The component only
// reads the store; the Linux softkey-tool or the test fixtures fill it.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "key_store.h"
#include "text.h"

namespace tarvel::softkey {

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileLimit = 1 << 20;

constexpr std::string_view kKeyIdFile = "keyid.txt";
constexpr std::string_view kCertSuffix = ".pem";
constexpr std::string_view kKeySuffix = ".key.pem";
constexpr std::string_view kCrlSuffix = ".crl.pem";

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

fs::path PathOf(const std::string& utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  return fs::path(std::wstring(wide.begin(), wide.end()));
}

std::string Utf8Of(const std::wstring& wide) {
  return Utf16ToUtf8(reinterpret_cast<const uint16_t*>(wide.data()), wide.size());
}

std::string EnvironmentValue(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::string();
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return Utf8Of(value);
}

template <typename Keep>
std::vector<std::string> ListNames(const std::string& dir, Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(PathOf(dir), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = Utf8Of(it->path().filename().wstring());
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

// WENDLE_SOFTKEY_DIR, else the user's local application-data folder's
// Tarvel\SoftKey.
std::string StoreDirFromEnvironment() {
  std::string dir = EnvironmentValue(L"WENDLE_SOFTKEY_DIR");
  if (!dir.empty()) return dir;
  wchar_t folder[MAX_PATH] = {0};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return std::string();
  }
  return Utf8Of(folder) + "\\Tarvel\\SoftKey";
}

bool ReadSmallFile(const std::string& path, size_t limit, std::string* content) {
  std::error_code ec;
  fs::path file = PathOf(path);
  if (!fs::is_regular_file(file, ec)) return false;
  uintmax_t size = fs::file_size(file, ec);
  if (ec || size > limit) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  content->assign(static_cast<size_t>(size), '\0');
  in.read(content->data(), static_cast<std::streamsize>(size));
  content->resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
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
    if (ReadSmallFile(dir + "/" + file, kFileLimit, &content)) contents.push_back(std::move(content));
  }
  return contents;
}

}  // namespace tarvel::softkey
