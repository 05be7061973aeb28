#include "cert/verification.h"

#include <memory>
#include <utility>
#include <vector>

#include "cert/cert_component.h"
#include "cert/gbk_messages.h"
#include "platform/code_page.h"
#include "platform/log.h"
#include "platform/utf8_form.h"

namespace wendle {
namespace {

// SetUserConfig(11, -1) comes before every certificate validation.
constexpr int32_t kUserConfigItem = 11;
constexpr int32_t kUserConfigValue = -1;

// Certificates and signature values go to the component byte for byte as
// they stand, widened from the system code page.
ComValue RawText(const CertComponent& component, const std::string& text) {
  return component.Text(CodePage::kSystem, text);
}

// The entity (subject name) of |cert| as the component reads it. False when
// the call fails or gives no text.
bool GetCertEntity(CertComponent* component, const std::string& cert, std::string* entity) {
  ComValue result;
  if (!component->Call("SOF_GetCertEntity", {RawText(*component, cert)}, &result)) return false;
  return component->ResultText(result, entity);
}

// A renewed adapter certificate carried by the reply cannot vouch for
// itself: any certificate the component deems valid could sign a reply
// that redirects the notice server. It is accepted only when it names the
// same entity as the adapter certificate already trusted from the settings
// file. A failed lookup or an empty entity never counts as a match.
int VerifyNewAdapterCertEntity(Env* env, const std::string& new_adapter_cert,
                               const std::string& adapter_cert) {
  std::unique_ptr<CertComponent> component = CertComponent::Create(env);
  if (!component) return -1;

  std::string new_entity;
  if (!GetCertEntity(component.get(), new_adapter_cert, &new_entity)) {
    WENDLE_LOG(3, "[VerifyAdapterSignResult]get new adapter cert entity failed");
    return -1;
  }
  std::string entity;
  if (!GetCertEntity(component.get(), adapter_cert, &entity)) {
    WENDLE_LOG(3, "[VerifyAdapterSignResult]get adapter cert entity failed");
    return -1;
  }
  if (new_entity.empty() || new_entity != entity) {
    WENDLE_LOG(3, "[VerifyAdapterSignResult]new adapter cert entity differs from adapter cert entity");
    return -1;
  }
  WENDLE_LOG(1, "[VerifyAdapterSignResult] new adapter cert entity ok,%s", new_entity.c_str());
  return 0;
}

}  // namespace

int VerifyMsgDataSignResult(Env* env, const std::string& plain_data, const std::string& sign_value,
                            const std::string& cert) {
  // The component verifies the plain data as the system code page holds it.
  // Where that form is not exactly the data (an invalid sequence, or a
  // character the code page writes by best fit or as its default), bytes
  // that were never signed would verify as a text that was, and then be
  // stored as they stand: "N\xC2\xB2" would verify as a signed "N2".
  if (!IsWellFormedUtf8(plain_data)) {
    WENDLE_LOG(3, "[VerifyMsgDataSignResult]plain data is not well-formed UTF-8, not verified.");
    return -1;
  }
  std::u16string wide;
  LostCharacter lost{};
  if (!Utf8ToSystemCodePageWideExactly(env, plain_data, &wide, &lost)) {
    WENDLE_LOG(3,
               "[VerifyMsgDataSignResult]plain data character U+%04X at byte %u does not convert "
               "exactly to the system code page, not verified.",
               static_cast<unsigned>(lost.character), static_cast<unsigned>(lost.offset));
    return -1;
  }
  std::unique_ptr<CertComponent> component = CertComponent::Create(env);
  if (!component) return -1;

  std::vector<ComValue> args;
  args.reserve(3);
  args.push_back(RawText(*component, cert));
  args.push_back(ComValue::Text(std::move(wide)));
  args.push_back(RawText(*component, sign_value));
  ComValue result;
  if (!component->Call("SOF_VerifySignedData", std::move(args), &result)) {
    WENDLE_LOG(3, "%s", kMsgVerifySignedDataFailed);
    return -1;
  }
  return CertComponent::ResultIsTrue(result) ? 0 : -1;
}

int VerifyCertValid(Env* env, const std::string& cert) {
  std::unique_ptr<CertComponent> component = CertComponent::Create(env);
  if (!component) return -1;

  ComValue result;
  if (!component->Call("SetUserConfig",
                       {ComValue::Int(kUserConfigItem), ComValue::Int(kUserConfigValue)},
                       &result)) {
    WENDLE_LOG(3, "%s", kMsgSetUserConfigFailed);
    return -1;
  }
  if (!component->Call("SOF_ValidateCert", {RawText(*component, cert)}, &result)) {
    WENDLE_LOG(3, "%s", kMsgValidateCertFailed);
    return -1;
  }
  return CertComponent::ResultInt(result);
}

int VerifyAdapterSignResult(Env* env, const std::string& url, const std::string& new_adapter_cert,
                            const std::string& notice_server_cert, const std::string& sign_value,
                            const std::string& adapter_cert) {
  const std::string& pubkey_cert = new_adapter_cert.empty() ? adapter_cert : new_adapter_cert;
  const std::string plain_data = url + notice_server_cert + new_adapter_cert;
  WENDLE_LOG(1, "[VerifyAdapterSignResult] strPubkeyCert %s", pubkey_cert.c_str());
  WENDLE_LOG(1, "[VerifyAdapterSignResult] plaindata %s", plain_data.c_str());
  WENDLE_LOG(1, "[VerifyAdapterSignResult] signvalue %s", sign_value.c_str());

  int ret = VerifyMsgDataSignResult(env, plain_data, sign_value, pubkey_cert);
  if (ret != 0) {
    WENDLE_LOG(3, "[VerifyAdapterSignResult]call VerifyMsgDataSignResult failed %d", ret);
    return ret;
  }
  WENDLE_LOG(1, "[VerifyAdapterSignResult] VerifyMsgDataSignResult ok");

  if (!new_adapter_cert.empty()) {
    ret = VerifyNewAdapterCertEntity(env, new_adapter_cert, adapter_cert);
    if (ret != 0) return ret;
  }

  ret = VerifyCertValid(env, pubkey_cert);
  if (ret != 0) {
    WENDLE_LOG(3, "[VerifyAdapterSignResult]call VerifyCertValid failed %d", ret);
    return ret;
  }
  WENDLE_LOG(1, "[VerifyAdapterSignResult] VerifyCertValid ok");
  return 0;
}

}  // namespace wendle
