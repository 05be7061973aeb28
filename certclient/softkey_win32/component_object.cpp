// The component's COM object: an IDispatch whose methods are the table of
// methods.h, called by name (GetIDsOfNames, ASCII case ignored) and number
// (Invoke, DISPATCH_METHOD) with BSTR and VT_I4 arguments. It is free of
// thread affinity (ThreadingModel Both): its only state is the key store
// folder, and every method reads the store afresh.
#include "component_object.h"

#include <oleauto.h>

#include <atomic>
#include <cctype>
#include <new>

#include "methods.h"
#include "text.h"

namespace tarvel::softkey::win32 {

namespace {

std::atomic<long> live_objects{0};

bool SameName(const OLECHAR* name, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    OLECHAR c = name[i];
    if (c == 0 || c > 0x7F) return false;
    if (std::tolower(static_cast<unsigned char>(c)) !=
        std::tolower(static_cast<unsigned char>(ascii[i]))) {
      return false;
    }
  }
  return name[i] == 0;
}

HRESULT SetResult(MethodValue& value, VARIANT* result) {
  if (result == nullptr) return S_OK;
  ::VariantInit(result);
  if (auto* text = std::get_if<std::string>(&value)) {
    std::u16string wide = Utf8ToUtf16(*text);
    BSTR bstr = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                                    static_cast<UINT>(wide.size()));
    if (bstr == nullptr) return E_OUTOFMEMORY;
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = bstr;
  } else if (auto* flag = std::get_if<BoolValue>(&value)) {
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = flag->value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (auto* number = std::get_if<int32_t>(&value)) {
    V_VT(result) = VT_I4;
    V_I4(result) = *number;
  }
  return S_OK;
}

class SoftKeyObject final : public IDispatch {
 public:
  explicit SoftKeyObject(std::string root) : store_(std::move(root)) { ++live_objects; }
  ~SoftKeyObject() { --live_objects; }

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
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    // The methods take no named arguments: only the first name can be known.
    HRESULT status = S_OK;
    for (UINT i = 1; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      status = DISP_E_UNKNOWNNAME;
    }
    ids[0] = DISPID_UNKNOWN;
    if (names[0] == nullptr) return DISP_E_UNKNOWNNAME;
    std::span<const MethodInfo> methods = Methods();
    for (size_t i = 0; i < methods.size(); ++i) {
      if (SameName(names[0], methods[i].name)) {
        ids[0] = static_cast<DISPID>(i + 1);
        return status;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* arg_error) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr) return E_INVALIDARG;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    try {
      return InvokeMethod(id, *params, result, arg_error);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  HRESULT InvokeMethod(DISPID id, const DISPPARAMS& params, VARIANT* result, UINT* arg_error) {
    std::span<const MethodInfo> methods = Methods();
    if (id < 1 || static_cast<size_t>(id) > methods.size()) return DISP_E_UNKNOWNNAME;
    const MethodInfo& method = methods[static_cast<size_t>(id) - 1];
    const UINT argc = params.cArgs;
    if (argc != method.argc) return DISP_E_BADPARAMCOUNT;
    if (argc > 0 && params.rgvarg == nullptr) return E_INVALIDARG;
    // The caller stores the arguments last first.
    std::vector<MethodArg> values(argc);
    for (UINT i = 0; i < argc; ++i) {
      const UINT slot = argc - 1 - i;
      const VARIANT& arg = params.rgvarg[slot];
      const bool text = method.args[i] == ArgKind::kText;
      if (V_VT(&arg) != (text ? VT_BSTR : VT_I4)) {
        if (arg_error != nullptr) *arg_error = slot;
        return DISP_E_TYPEMISMATCH;
      }
      if (text) {
        BSTR bstr = V_BSTR(&arg);  // a null BSTR is an empty text
        values[i].text = Utf16ToUtf8(reinterpret_cast<const uint16_t*>(bstr), ::SysStringLen(bstr));
      } else {
        values[i].number = V_I4(&arg);
      }
    }
    MethodValue value;
    HRESULT status = method.call(store_, values, &value);
    if (FAILED(status)) return status;
    return SetResult(value, result);
  }

  std::atomic<ULONG> references_{1};
  KeyStore store_;
};

}  // namespace

HRESULT CreateSoftKeyObject(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  SoftKeyObject* object = nullptr;
  try {
    object = new SoftKeyObject(StoreDirFromEnvironment());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  HRESULT hr = object->QueryInterface(riid, out);
  object->Release();
  return hr;
}

long LiveSoftKeyObjects() { return live_objects.load(); }

}  // namespace tarvel::softkey::win32
