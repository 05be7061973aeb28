#include "key_store_view.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "key_store.h"
#include "paths.h"

namespace wendle_tool {
namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool SoftwareComponentInUse() {
  const char* module = std::getenv("WENDLE_CERT_COMPONENT");
  if (module == nullptr || module[0] == '\0') return true;
  std::string path = module;
  return path == "libTarvelSoftKey.so" || EndsWith(path, "/libTarvelSoftKey.so");
}

std::string KeyStoreProblem(const std::string& key_id) {
  Location location = KeyStore();
  if (location.path.empty()) {
    return "the software certificate component has no key store: " + location.note;
  }
  if (!Exists(location.path)) {
    return "there is no key store at " + location.path +
           ": make one with softkey-tool (add-device DEVICE " + key_id +
           ", then issue or import a user certificate), or set WENDLE_SOFTKEY_DIR to yours";
  }
  // The store read as the component reads it.
  tarvel::softkey::KeyStore store(location.path);
  std::vector<tarvel::softkey::UserCertFile> certs = store.ListUserCerts();
  std::vector<std::string> key_ids;
  for (const std::string& device : store.ListDevices()) {
    std::string device_key_id;
    if (!store.ReadKeyId(device, &device_key_id) || device_key_id.empty()) continue;
    if (device_key_id != key_id) {
      key_ids.push_back(device_key_id);
      continue;
    }
    for (const tarvel::softkey::UserCertFile& cert : certs) {
      if (cert.device == device) return {};
    }
    return "the device " + device + " of the key store at " + location.path +
           " has the key id " + key_id +
           " but no user certificate: add one with softkey-tool issue or import";
  }
  std::string known;
  for (const std::string& id : key_ids) known += (known.empty() ? "" : ", ") + id;
  return "no device of the key store at " + location.path + " has the key id " + key_id +
         (known.empty() ? " (the store has no device; softkey-tool add-device makes one)"
                        : " (its key ids: " + known + "; softkey-tool list shows them)");
}

}  // namespace wendle_tool
