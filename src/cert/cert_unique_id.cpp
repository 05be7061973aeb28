#include "cert/cert_unique_id.h"

#include <string_view>
#include <vector>

#include "cert/cert_component.h"
#include "cert/gbk_messages.h"
#include "platform/log.h"

namespace wendle {
namespace {

// The extension that carries a certificate's unique identifier.
constexpr char kUniqueIdOid[] = "1.2.86.11.7.1.8";
// What GetDeviceInfo is asked for: the key identifier of the device.
constexpr int32_t kDeviceInfoKeyId = 116;

// Cuts |text| at every character of |separators|; empty pieces are dropped,
// so "a||b", "a|b" and "a|b|" give the same two pieces.
std::vector<std::string> Tokenize(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(separators, pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return pieces;
}

// Calls |method| with |args| and narrows its text result into |*text|.
// False when the call fails or gives no text at all.
bool CallForText(CertComponent* component, const char* method, const std::vector<ComValue>& args,
                 std::string* text) {
  ComValue result;
  if (!component->Call(method, args, &result)) return false;
  return component->ResultText(result, text);
}

// The identifier of the certificate |cert_id| when its device holds the key
// |key_id|. False when the entry is not the key's or yields no text.
bool UniqueIdOfEntry(CertComponent* component, const std::string& key_id,
                     const std::string& cert_id, const std::string& device, std::string* id) {
  std::string device_key_id;
  if (!CallForText(component, "GetDeviceInfo",
                   {component->Text(CodePage::kThreadAnsi, device), ComValue::Int(kDeviceInfoKeyId)},
                   &device_key_id) ||
      device_key_id != key_id) {
    return false;
  }

  std::string cert;
  if (!CallForText(component, "SOF_ExportUserCert",
                   {component->Text(CodePage::kThreadAnsi, cert_id)}, &cert)) {
    WENDLE_LOG(3, "%s", kMsgExportUserCertFailed);
    return false;
  }

  std::string value;
  if (CallForText(component, "SOF_GetCertInfoByOid",
                  {component->Text(CodePage::kThreadAnsi, cert),
                   component->Text(CodePage::kThreadAnsi, kUniqueIdOid)},
                  &value) &&
      !value.empty()) {
    *id = value;
    return true;
  }
  WENDLE_LOG(2, "%s", kMsgGetCertInfoByOidFailed);

  // Without the extension the certificate's entity names it; an entity that
  // is present but empty is taken as it is.
  if (!CallForText(component, "SOF_GetCertEntity",
                   {component->Text(CodePage::kThreadAnsi, cert)}, &value)) {
    WENDLE_LOG(2, "%s", kMsgGetCertEntityFailed);
    return false;
  }
  *id = value;
  return true;
}

}  // namespace

int GetCertUniqueIDFromUsbKey(Env* env, const std::string& key_id, std::string* unique_id) {
  std::unique_ptr<CertComponent> component = CertComponent::Create(env);
  if (!component) return -1;

  ComValue result;
  if (!component->Call("SOF_GetUserList", {}, &result)) {
    WENDLE_LOG(3, "%s", kMsgGetUserListFailed);
    return 0;
  }
  // A list call that gives no text at all is an empty list.
  std::string user_list;
  if (!component->ResultText(result, &user_list)) user_list.clear();

  // Every entry is examined: when the key holds several certificates, the
  // last one that yields a text stands.
  for (const std::string& entry : Tokenize(user_list, "&&&")) {
    std::vector<std::string> fields = Tokenize(entry, "||");
    if (fields.size() < 2) continue;
    const std::string& cert_id = fields[1];
    std::vector<std::string> pieces = Tokenize(cert_id, "/");
    if (pieces.size() < 2) continue;

    std::string id;
    if (!UniqueIdOfEntry(component.get(), key_id, cert_id, pieces[1], &id)) continue;
    *unique_id = id;
    WENDLE_LOG(1, "[cert unique id,%s]", unique_id->c_str());
  }
  return 0;
}

}  // namespace wendle
