#include "cert/cert_hash.h"

#include <memory>

#include "cert/cert_component.h"
#include "platform/log.h"

namespace wendle {
namespace {

// The hash algorithm as the component numbers it.
constexpr int32_t kHashAlgorithm = 2;

}  // namespace

int Base64DecodeAndHashServerCert(Env* env, const std::string& cert, std::string* hash) {
  std::unique_ptr<CertComponent> component = CertComponent::Create(env);
  if (!component) return -1;

  // The certificate goes as it stands: decoding the base64 text is the
  // component's business.
  ComValue result;
  std::string value;
  if (!component->Call("SOF_HashData",
                       {ComValue::Int(kHashAlgorithm), component->Text(CodePage::kThreadAnsi, cert)},
                       &result) ||
      !component->ResultText(result, &value)) {
    WENDLE_LOG(3, "[SOF_HashFile]");
    return -1;
  }
  // The component is released before the values are logged.
  component.reset();

  *hash = value;
  WENDLE_LOG(1, "[Base64DecodeAndHashServerCert]adapter server cert,%s", cert.c_str());
  WENDLE_LOG(1, "[Base64DecodeAndHashServerCert]hashvalue,%s", hash->c_str());
  return 0;
}

}  // namespace wendle
