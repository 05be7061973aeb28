// The scripted component as a COM class: an IDispatch object whose class
// object is registered in this process with CoRegisterClassObject, so that
// CoCreateInstance creates it like the client's own component. It checks
// what the library promises COM: the null interface identifier, locale
// 0x400 and DISPATCH_METHOD.
#include "scripted_component.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <stdexcept>

#include "test_env.h"

namespace wendle::test {
namespace {

ScriptedComponent* g_current = nullptr;

constexpr LCID kLocale = 0x400;

CLSID ComponentClassId() {
  std::u16string text = Utf8ToUtf16(WENDLE_CERT_CLSID);
  std::wstring wide(text.begin(), text.end());
  CLSID clsid;
  if (FAILED(::CLSIDFromString(wide.data(), &clsid))) throw std::logic_error("bad class id");
  return clsid;
}

ComValue FromVariant(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_I4:
      return ComValue::Int(V_I4(&v));
    case VT_BOOL: {
      ComValue value;
      value.type = ComValue::Type::kBool;
      value.number = V_BOOL(&v);
      return value;
    }
    case VT_BSTR:
      if (V_BSTR(&v) == nullptr) return ComValue();
      return ComValue::Text(std::u16string(reinterpret_cast<const char16_t*>(V_BSTR(&v)),
                                           ::SysStringLen(V_BSTR(&v))));
    default:
      return ComValue();
  }
}

// The answer goes through a VARIANT of the test's own, copied into the
// caller's result as a component would hand out a stored value.
void ToResult(const ComValue& value, VARIANT* result) {
  VARIANT answer;
  ::VariantInit(&answer);
  switch (value.type) {
    case ComValue::Type::kInt:
      V_VT(&answer) = VT_I4;
      V_I4(&answer) = value.number;
      break;
    case ComValue::Type::kBool:
      V_VT(&answer) = VT_BOOL;
      V_BOOL(&answer) = static_cast<VARIANT_BOOL>(value.number);
      break;
    case ComValue::Type::kText: {
      std::wstring text(value.text.begin(), value.text.end());
      V_VT(&answer) = VT_BSTR;
      V_BSTR(&answer) = ::SysAllocString(text.c_str());
      break;
    }
    case ComValue::Type::kEmpty:
      break;
  }
  if (result != nullptr) ::VariantCopy(result, &answer);
  ::VariantClear(&answer);
}

}  // namespace

struct ScriptedComponent::Object final : public IDispatch {
  explicit Object(ScriptedComponent* owner) : owner(owner) {}
  virtual ~Object() = default;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs;
    if (left == 0) {
      --owner->alive_;
      delete this;
    }
    return left;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL) || lcid != kLocale || count != 1) return E_INVALIDARG;
    std::u16string wide;
    for (const OLECHAR* p = names[0]; *p != 0; ++p) wide.push_back(static_cast<char16_t>(*p));
    std::string method = Utf16ToUtf8(wide);
    if (owner->handlers_.count(method) == 0) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    methods.push_back(method);
    ids[0] = static_cast<DISPID>(methods.size() - 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (!IsEqualIID(riid, IID_NULL) || lcid != kLocale || flags != DISPATCH_METHOD) {
      return E_INVALIDARG;
    }
    if (params == nullptr || params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (id < 0 || static_cast<size_t>(id) >= methods.size()) return DISP_E_MEMBERNOTFOUND;
    Call call;
    call.method = methods[static_cast<size_t>(id)];
    // The arguments arrive last first.
    for (UINT i = params->cArgs; i > 0; --i) call.args.push_back(FromVariant(params->rgvarg[i - 1]));
    owner->calls_.push_back(call);
    ComValue value;
    if (!owner->handlers_[call.method](call.args, &value)) return E_FAIL;
    ToResult(value, result);
    return S_OK;
  }

  // The class object that CoRegisterClassObject registers.
  struct Factory : public IClassFactory {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      if (out == nullptr) return E_POINTER;
      if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // Lives as long as the registration, in static storage.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      if (outer != nullptr) return CLASS_E_NOAGGREGATION;
      void* created = nullptr;
      HRESULT hr = ScriptedComponent::Create(nullptr, &created);
      if (FAILED(hr)) return hr;
      auto* object = static_cast<Object*>(created);
      hr = object->QueryInterface(riid, out);
      object->Release();
      return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  };

  ULONG refs = 1;
  ScriptedComponent* owner;
  std::vector<std::string> methods;  // dispatch number = index
};

namespace {
ScriptedComponent::Object::Factory g_factory;
}  // namespace

int ScriptedComponent::Create(const char* /*clsid*/, void** out) {
  ScriptedComponent* self = g_current;
  if (self == nullptr || self->fail_creation_) return REGDB_E_CLASSNOTREG;
  *out = new Object(self);
  ++self->created_;
  ++self->alive_;
  return S_OK;
}

ScriptedComponent::ScriptedComponent() {
  if (g_current != nullptr) throw std::logic_error("one ScriptedComponent at a time");
  g_current = this;
  DWORD cookie = 0;
  HRESULT hr = ::CoRegisterClassObject(ComponentClassId(), &g_factory, CLSCTX_INPROC_SERVER,
                                       REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) {
    g_current = nullptr;
    throw std::runtime_error("CoRegisterClassObject failed (is COM initialised?)");
  }
  cookie_ = cookie;
}

ScriptedComponent::~ScriptedComponent() {
  ::CoRevokeClassObject(cookie_);
  g_current = nullptr;
}

}  // namespace wendle::test
