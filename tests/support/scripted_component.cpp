#include "scripted_component.h"

#include <stdexcept>

#include "tarvel_com.h"
#include "test_env.h"

namespace wendle::test {
namespace {

ScriptedComponent* g_current = nullptr;

ComValue FromVariant(const TcVariant& v) {
  switch (v.vt) {
    case TC_VT_I4:
      return ComValue::Int(v.u.lVal);
    case TC_VT_BOOL: {
      ComValue value;
      value.type = ComValue::Type::kBool;
      value.number = v.u.boolVal;
      return value;
    }
    case TC_VT_BSTR:
      if (v.u.bstrVal == nullptr) return ComValue();
      return ComValue::Text(std::u16string(reinterpret_cast<const char16_t*>(v.u.bstrVal),
                                           TcSysStringLen(v.u.bstrVal)));
    default:
      return ComValue();
  }
}

void ToVariant(const ComValue& value, TcVariant* v) {
  TcVariantInit(v);
  switch (value.type) {
    case ComValue::Type::kInt:
      v->vt = TC_VT_I4;
      v->u.lVal = value.number;
      break;
    case ComValue::Type::kBool:
      v->vt = TC_VT_BOOL;
      v->u.boolVal = static_cast<int16_t>(value.number);
      break;
    case ComValue::Type::kText:
      v->vt = TC_VT_BSTR;
      v->u.bstrVal = TcSysAllocStringLen(reinterpret_cast<const TcChar*>(value.text.data()),
                                         static_cast<uint32_t>(value.text.size()));
      break;
    case ComValue::Type::kEmpty:
      break;
  }
}

}  // namespace

struct ScriptedComponent::Object {
  TcDispatch base;
  uint32_t refs;
  ScriptedComponent* owner;
  std::vector<std::string> names;  // dispatch number = index

  static Object* Of(TcDispatch* self) { return reinterpret_cast<Object*>(self); }

  static uint32_t AddRef(TcDispatch* self) { return ++Of(self)->refs; }
  static uint32_t Release(TcDispatch* self) {
    Object* object = Of(self);
    uint32_t refs = --object->refs;
    if (refs == 0) {
      --object->owner->alive_;
      delete object;
    }
    return refs;
  }
  static TcResult GetIDsOfNames(TcDispatch* self, const TcChar* name, int32_t* dispid) {
    Object* object = Of(self);
    std::u16string wide;
    for (const TcChar* p = name; *p != 0; ++p) wide.push_back(static_cast<char16_t>(*p));
    std::string method = Utf16ToUtf8(wide);
    if (object->owner->handlers_.count(method) == 0) return TC_E_UNKNOWNNAME;
    object->names.push_back(method);
    *dispid = static_cast<int32_t>(object->names.size() - 1);
    return TC_S_OK;
  }
  static TcResult Invoke(TcDispatch* self, int32_t dispid, const TcVariant* args, uint32_t argc,
                         TcVariant* result) {
    Object* object = Of(self);
    if (dispid < 0 || static_cast<size_t>(dispid) >= object->names.size()) return TC_E_UNKNOWNNAME;
    Call call;
    call.method = object->names[static_cast<size_t>(dispid)];
    for (uint32_t i = argc; i > 0; --i) call.args.push_back(FromVariant(args[i - 1]));
    object->owner->calls_.push_back(call);
    ComValue value;
    if (!object->owner->handlers_[call.method](call.args, &value)) return TC_E_FAIL;
    ToVariant(value, result);
    return TC_S_OK;
  }
};

namespace {

const TcDispatchVtbl kVtbl = {
    &ScriptedComponent::Object::AddRef,
    &ScriptedComponent::Object::Release,
    &ScriptedComponent::Object::GetIDsOfNames,
    &ScriptedComponent::Object::Invoke,
};

}  // namespace

int ScriptedComponent::Create(const char* /*clsid*/, void** out) {
  ScriptedComponent* self = g_current;
  if (self == nullptr || self->fail_creation_) return TC_E_CLASSNOTAVAILABLE;
  auto* object = new Object{{&kVtbl}, 1, self, {}};
  ++self->created_;
  ++self->alive_;
  *out = object;
  return TC_S_OK;
}

ScriptedComponent::ScriptedComponent() {
  if (g_current != nullptr) throw std::logic_error("one ScriptedComponent at a time");
  g_current = this;
  TcCreateFunction create = [](const char* clsid, TcDispatch** out) -> TcResult {
    void* object = nullptr;
    int r = ScriptedComponent::Create(clsid, &object);
    *out = static_cast<TcDispatch*>(object);
    return r;
  };
  TcCoRegisterClassObject(WENDLE_CERT_CLSID, create, &cookie_);
}

ScriptedComponent::~ScriptedComponent() {
  TcCoRevokeClassObject(cookie_);
  g_current = nullptr;
}

}  // namespace wendle::test
