#include "cert/cert_component.h"

#include <algorithm>
#include <utility>

#include "cert/gbk_messages.h"
#include "platform/log.h"

#ifndef WENDLE_CERT_CLSID
#error "WENDLE_CERT_CLSID must name the certificate component's class"
#endif

namespace wendle {
namespace {

// The component's class identifier (a build setting).
const std::string& CertComponentClassId() {
  static const std::string clsid = WENDLE_CERT_CLSID;
  return clsid;
}

}  // namespace

std::unique_ptr<CertComponent> CertComponent::Create(Env* env) {
  std::unique_ptr<ComObject> object = env->CreateComObject(CertComponentClassId());
  if (!object) {
    WENDLE_LOG(3, "%s", kMsgLoadComponentFailed);
    return nullptr;
  }
  return std::unique_ptr<CertComponent>(new CertComponent(env, std::move(object)));
}

bool CertComponent::Call(const char* method, std::vector<ComValue> args, ComValue* result) {
  // The name buffer holds 130 units, the terminating zero included.
  constexpr size_t kNameUnits = 130;
  std::u16string name;
  env_->ToWide(CodePage::kSystem, method, &name);
  if (name.size() > kNameUnits - 1) name.resize(kNameUnits - 1);
  int32_t dispid = 0;
  *result = ComValue();
  if (!object_->GetIDsOfNames(name, &dispid)) return false;
  // Reversed in place: a long text argument is not copied again.
  std::reverse(args.begin(), args.end());
  if (!object_->Invoke(dispid, args, result)) {
    *result = ComValue();
    return false;
  }
  return true;
}

ComValue CertComponent::Text(CodePage code_page, std::string_view text) const {
  std::u16string wide;
  env_->ToWide(code_page, text, &wide);
  return ComValue::Text(std::move(wide));
}

bool CertComponent::ResultText(const ComValue& result, std::string* text) const {
  if (result.type != ComValue::Type::kText) return false;
  env_->FromWide(CodePage::kSystem, result.text, text);
  return true;
}

bool CertComponent::ResultIsTrue(const ComValue& result) {
  if (result.type != ComValue::Type::kBool && result.type != ComValue::Type::kInt) return false;
  return static_cast<int16_t>(result.number & 0xFFFF) == -1;
}

int CertComponent::ResultInt(const ComValue& result) {
  if (result.type != ComValue::Type::kInt && result.type != ComValue::Type::kBool) return -1;
  return result.number;
}

}  // namespace wendle
