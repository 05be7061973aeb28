#include "key_store_view.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "paths.h"

namespace wendle_tool {
namespace {

// The entries of |dir| that do not start with "." (the store passes those
// over), sorted; empty when it cannot be read.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* entry = ::readdir(d)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The first line of a key identifier file, blanks trimmed.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  size_t end = line.find_last_not_of(" \t\r");
  return line.substr(begin, end - begin + 1);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool SoftwareComponentInUse() {
  const char* module = std::getenv("WENDLE_CERT_COMPONENT");
  if (module == nullptr || module[0] == '\0') return true;
  std::string path = module;
  return path == "libTarvelSoftKey.so" || EndsWith(path, "/libTarvelSoftKey.so");
}

std::string KeyStoreProblem(const std::string& key_id) {
  Location store = KeyStore();
  if (store.path.empty()) return "the software certificate component has no key store: " + store.note;
  if (!Exists(store.path)) {
    return "there is no key store at " + store.path +
           ": make one with softkey-tool (add-device DEVICE " + key_id +
           ", then issue or import a user certificate), or set WENDLE_SOFTKEY_DIR to yours";
  }
  std::string devices_dir = store.path + "/devices";
  std::vector<std::string> key_ids;
  for (const std::string& device : Entries(devices_dir)) {
    std::string device_key_id = FirstLine(devices_dir + "/" + device + "/keyid.txt");
    if (device_key_id.empty()) continue;
    if (device_key_id != key_id) {
      key_ids.push_back(device_key_id);
      continue;
    }
    bool has_cert = false;
    for (const std::string& name : Entries(devices_dir + "/" + device + "/certs")) {
      if (EndsWith(name, ".pem") && !EndsWith(name, ".key.pem")) has_cert = true;
    }
    if (has_cert) return {};
    return "the device " + device + " of the key store at " + store.path + " has the key id " +
           key_id + " but no user certificate: add one with softkey-tool issue or import";
  }
  std::string known;
  for (const std::string& id : key_ids) known += (known.empty() ? "" : ", ") + id;
  return "no device of the key store at " + store.path + " has the key id " + key_id +
         (known.empty() ? " (the store has no device; softkey-tool add-device makes one)"
                        : " (its key ids: " + known + "; softkey-tool list shows them)");
}

}  // namespace wendle_tool
