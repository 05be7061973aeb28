// The component module's exports and its dispatch object. Each object
// remembers the key store folder that the settings named when it was made;
// every method reads the store afresh.
#include <openssl/err.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "key_store.h"
#include "methods.h"
#include "tarvel_com.h"
#include "text.h"

#ifndef TARVEL_SOFTKEY_CLSID
#error "TARVEL_SOFTKEY_CLSID must name the component's class identifier"
#endif

namespace tarvel::softkey {
namespace {

std::atomic<int> live_objects{0};

struct SoftKeyObject : TcDispatch {
  std::atomic<uint32_t> references{1};
  KeyStore store;

  explicit SoftKeyObject(std::string root);
  ~SoftKeyObject() { --live_objects; }
};

SoftKeyObject* Self(TcDispatch* dispatch) { return static_cast<SoftKeyObject*>(dispatch); }

uint32_t AddRef(TcDispatch* self) {
  if (self == nullptr) return 0;
  return ++Self(self)->references;
}

uint32_t Release(TcDispatch* self) {
  if (self == nullptr) return 0;
  uint32_t left = --Self(self)->references;
  if (left == 0) delete Self(self);
  return left;
}

// Method names are compared without regard to ASCII case, as dispatch names.
bool SameName(const TcChar* name, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    TcChar c = name[i];
    if (c == 0 || c > 0x7F) return false;
    if (tolower(static_cast<unsigned char>(c)) != tolower(static_cast<unsigned char>(ascii[i]))) {
      return false;
    }
  }
  return name[i] == 0;
}

TcResult GetIDsOfNames(TcDispatch* self, const TcChar* name, int32_t* dispid) {
  if (self == nullptr || name == nullptr || dispid == nullptr) return TC_E_INVALIDARG;
  std::span<const MethodInfo> methods = Methods();
  for (size_t i = 0; i < methods.size(); ++i) {
    if (SameName(name, methods[i].name)) {
      *dispid = static_cast<int32_t>(i + 1);
      return TC_S_OK;
    }
  }
  *dispid = -1;
  return TC_E_UNKNOWNNAME;
}

TcResult SetResult(MethodValue& value, TcVariant* result) {
  if (result == nullptr) return TC_S_OK;
  TcVariantClear(result);
  if (auto* text = std::get_if<std::string>(&value)) {
    std::u16string wide = Utf8ToUtf16(*text);
    TcBstr bstr = TcSysAllocStringLen(reinterpret_cast<const TcChar*>(wide.data()),
                                      static_cast<uint32_t>(wide.size()));
    if (bstr == nullptr) return TC_E_OUTOFMEMORY;
    result->vt = TC_VT_BSTR;
    result->u.bstrVal = bstr;
  } else if (auto* flag = std::get_if<BoolValue>(&value)) {
    result->vt = TC_VT_BOOL;
    result->u.boolVal = flag->value ? TC_VARIANT_TRUE : TC_VARIANT_FALSE;
  } else if (auto* number = std::get_if<int32_t>(&value)) {
    result->vt = TC_VT_I4;
    result->u.lVal = *number;
  }
  return TC_S_OK;
}

TcResult InvokeMethod(SoftKeyObject* object, int32_t dispid, const TcVariant* args, uint32_t argc,
                      TcVariant* result) {
  std::span<const MethodInfo> methods = Methods();
  if (dispid < 1 || static_cast<size_t>(dispid) > methods.size()) return TC_E_UNKNOWNNAME;
  const MethodInfo& method = methods[static_cast<size_t>(dispid) - 1];
  if (argc != method.argc) return TC_E_BADPARAMCOUNT;
  if (argc > 0 && args == nullptr) return TC_E_INVALIDARG;

  // The caller stores the arguments last first.
  std::vector<MethodArg> values(argc);
  for (uint32_t i = 0; i < argc; ++i) {
    const TcVariant& arg = args[argc - 1 - i];
    if (method.args[i] == ArgKind::kText) {
      if (arg.vt != TC_VT_BSTR) return TC_E_TYPEMISMATCH;
      values[i].text = Utf16ToUtf8(arg.u.bstrVal, TcSysStringLen(arg.u.bstrVal));
    } else {
      if (arg.vt != TC_VT_I4) return TC_E_TYPEMISMATCH;
      values[i].number = arg.u.lVal;
    }
  }
  MethodValue value;
  TcResult status = method.call(object->store, values, &value);
  if (TC_FAILED(status)) return status;
  return SetResult(value, result);
}

TcResult Invoke(TcDispatch* self, int32_t dispid, const TcVariant* args, uint32_t argc,
                TcVariant* result) {
  if (self == nullptr) return TC_E_INVALIDARG;
  TcResult status;
  try {
    status = InvokeMethod(Self(self), dispid, args, argc, result);
  } catch (const std::bad_alloc&) {
    status = TC_E_OUTOFMEMORY;
  } catch (...) {
    status = TC_E_FAIL;
  }
  // Leave no OpenSSL errors behind on the caller's thread.
  ERR_clear_error();
  return status;
}

constexpr TcDispatchVtbl kVtbl = {AddRef, Release, GetIDsOfNames, Invoke};

SoftKeyObject::SoftKeyObject(std::string root) : TcDispatch{&kVtbl}, store(std::move(root)) {
  ++live_objects;
}

}  // namespace
}  // namespace tarvel::softkey

extern "C" {

TC_API TcResult TcDllGetClassObject(const char* clsid, TcDispatch** out) {
  if (out == nullptr) return TC_E_INVALIDARG;
  *out = nullptr;
  if (clsid == nullptr || strcasecmp(clsid, TARVEL_SOFTKEY_CLSID) != 0) {
    return TC_E_CLASSNOTAVAILABLE;
  }
  try {
    auto* object = new tarvel::softkey::SoftKeyObject(tarvel::softkey::StoreDirFromEnvironment());
    *out = object;
    return TC_S_OK;
  } catch (const std::bad_alloc&) {
    return TC_E_OUTOFMEMORY;
  } catch (...) {
    return TC_E_FAIL;
  }
}

TC_API TcResult TcDllCanUnloadNow(void) {
  return tarvel::softkey::live_objects.load() == 0 ? TC_S_OK : TC_S_FALSE;
}

}  // extern "C"
