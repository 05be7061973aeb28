// The method bodies, one implementation for both platforms: the key store
// (key_store.h) and the platform's certificate crypto (cert_crypto.h).
#include "methods.h"

#include "cert_crypto.h"
#include "tarvel_softkey.h"
#include "text.h"

namespace tarvel::softkey {

namespace {

constexpr std::string_view kEntrySeparator = "&&&";
constexpr std::string_view kFieldSeparator = "||";

// "|" and "&" would cut a user list entry in the wrong place.
std::string ListSafe(std::string text) {
  for (char& c : text) {
    if (c == '|' || c == '&') c = '_';
  }
  return text;
}

TcResult GetUserList(const KeyStore& store, const std::vector<MethodArg>&, MethodValue* value) {
  std::string list;
  for (const UserCertFile& file : store.ListUserCerts()) {
    std::vector<CertPtr> certs = ParsePemCertificates(file.pem);
    if (certs.empty()) continue;
    if (!list.empty()) list += kEntrySeparator;
    list += ListSafe(SubjectCommonName(certs.front().get()));
    list += kFieldSeparator;
    list += MakeCertId(file.device, file.name);
  }
  *value = std::move(list);
  return TC_S_OK;
}

TcResult GetDeviceInfo(const KeyStore& store, const std::vector<MethodArg>& args,
                       MethodValue* value) {
  const std::string& device = args[0].text;
  if (args[1].number != TARVEL_SOFTKEY_INFO_KEY_ID || !IsSafeName(device)) return TC_E_INVALIDARG;
  std::string key_id;
  if (!store.ReadKeyId(device, &key_id)) return TC_E_FAIL;
  *value = std::move(key_id);
  return TC_S_OK;
}

TcResult ExportUserCert(const KeyStore& store, const std::vector<MethodArg>& args,
                        MethodValue* value) {
  std::string device, name, pem;
  if (!ParseCertId(args[0].text, &device, &name)) return TC_E_INVALIDARG;
  if (!store.ReadUserCert(device, name, &pem)) return TC_E_FAIL;
  std::vector<CertPtr> certs = ParsePemCertificates(pem);
  if (certs.empty()) return TC_E_FAIL;
  std::string der = CertificateDer(certs.front().get());
  if (der.empty()) return TC_E_FAIL;
  *value = Base64Encode(der);
  return TC_S_OK;
}

TcResult GetCertInfoByOid(const KeyStore&, const std::vector<MethodArg>& args, MethodValue* value) {
  CertPtr cert = ParseCertificateText(args[0].text);
  if (!cert) return TC_E_INVALIDARG;
  std::optional<std::string> text = ExtensionText(cert.get(), args[1].text);
  if (!text) return TC_E_INVALIDARG;
  *value = std::move(*text);
  return TC_S_OK;
}

TcResult GetCertEntity(const KeyStore&, const std::vector<MethodArg>& args, MethodValue* value) {
  CertPtr cert = ParseCertificateText(args[0].text);
  if (!cert) return TC_E_INVALIDARG;
  *value = SubjectCommonName(cert.get());
  return TC_S_OK;
}

TcResult VerifySignedData(const KeyStore&, const std::vector<MethodArg>& args, MethodValue* value) {
  CertPtr cert = ParseCertificateText(args[0].text);
  *value = BoolValue{cert && VerifySignature(cert.get(), args[1].text, args[2].text)};
  return TC_S_OK;
}

TcResult SetUserConfig(const KeyStore&, const std::vector<MethodArg>&, MethodValue* value) {
  // The component has no options worth keeping; the call only has to succeed.
  *value = NoValue{};
  return TC_S_OK;
}

TcResult ValidateCert(const KeyStore& store, const std::vector<MethodArg>& args,
                      MethodValue* value) {
  CertPtr cert = ParseCertificateText(args[0].text);
  if (!cert) {
    *value = int32_t{TARVEL_SOFTKEY_CERT_MALFORMED};
    return TC_S_OK;
  }
  std::vector<CertPtr> anchors;
  for (const std::string& pem : store.ReadTrustFiles(false)) {
    for (CertPtr& anchor : ParsePemCertificates(pem)) anchors.push_back(std::move(anchor));
  }
  std::vector<Crl> crls;
  for (const std::string& pem : store.ReadTrustFiles(true)) {
    for (Crl& crl : ParsePemCrls(pem)) crls.push_back(std::move(crl));
  }
  *value = int32_t{ValidateCertificate(cert.get(), anchors, crls)};
  return TC_S_OK;
}

TcResult HashData(const KeyStore&, const std::vector<MethodArg>& args, MethodValue* value) {
  if (args[0].number != TARVEL_SOFTKEY_HASH_SHA256) return TC_E_INVALIDARG;
  std::string bytes;
  if (!Base64Decode(args[1].text, &bytes)) return TC_E_INVALIDARG;
  std::string digest;
  if (!Sha256(bytes, &digest)) return TC_E_FAIL;
  *value = HexLower(digest);
  return TC_S_OK;
}

constexpr ArgKind kText = ArgKind::kText;
constexpr ArgKind kInt = ArgKind::kInt;

constexpr MethodInfo kMethods[] = {
    {"SOF_GetUserList", 0, {}, GetUserList},
    {"GetDeviceInfo", 2, {kText, kInt}, GetDeviceInfo},
    {"SOF_ExportUserCert", 1, {kText}, ExportUserCert},
    {"SOF_GetCertInfoByOid", 2, {kText, kText}, GetCertInfoByOid},
    {"SOF_GetCertEntity", 1, {kText}, GetCertEntity},
    {"SOF_VerifySignedData", 3, {kText, kText, kText}, VerifySignedData},
    {"SetUserConfig", 2, {kInt, kInt}, SetUserConfig},
    {"SOF_ValidateCert", 1, {kText}, ValidateCert},
    {"SOF_HashData", 2, {kInt, kText}, HashData},
};

}  // namespace

std::span<const MethodInfo> Methods() { return kMethods; }

}  // namespace tarvel::softkey
