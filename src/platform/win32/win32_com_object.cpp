// Component instances through COM: CoCreateInstance and IDispatch. The host
// has initialised COM on the calling thread; the library never does.
#include "platform/win32/windows_headers.h"

#include <objbase.h>
#include <oleauto.h>

#include <climits>
#include <vector>

#include "platform/win32/win32_env.h"

namespace wendle {
namespace {

// In-process server, in-process handler, local server, remote server.
constexpr DWORD kContextFlags = 23;
// LOCALE_USER_DEFAULT, as the component's methods are looked up and called.
constexpr LCID kLocale = 0x400;

// A VARIANT that clears itself; copies are made with VariantCopy.
class Variant {
 public:
  Variant() { ::VariantInit(&value_); }
  ~Variant() { ::VariantClear(&value_); }
  Variant(const Variant& other) {
    ::VariantInit(&value_);
    ::VariantCopy(&value_, const_cast<VARIANT*>(&other.value_));
  }
  Variant& operator=(const Variant&) = delete;

  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }

 private:
  VARIANT value_;
};

// Makes |value| into the argument |arg|. False when a string could not be
// allocated.
bool ToArgument(const ComValue& value, VARIANT* arg) {
  switch (value.type) {
    case ComValue::Type::kInt:
      V_VT(arg) = VT_I4;
      V_I4(arg) = value.number;
      return true;
    case ComValue::Type::kBool:
      V_VT(arg) = VT_BOOL;
      V_BOOL(arg) = value.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case ComValue::Type::kText: {
      if (value.text.size() > static_cast<size_t>(UINT_MAX / 2)) return false;
      BSTR text = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(value.text.data()),
                                      static_cast<UINT>(value.text.size()));
      if (text == nullptr) return false;
      V_VT(arg) = VT_BSTR;
      V_BSTR(arg) = text;
      return true;
    }
    case ComValue::Type::kEmpty:
      return true;
  }
  return true;
}

// The member of |result| that its type names; other types give nothing.
ComValue FromResult(const VARIANT& result) {
  switch (V_VT(&result)) {
    case VT_I4:
      return ComValue::Int(V_I4(&result));
    case VT_BOOL: {
      ComValue value;
      value.type = ComValue::Type::kBool;
      value.number = V_BOOL(&result);
      return value;
    }
    case VT_BSTR: {
      BSTR text = V_BSTR(&result);
      if (text == nullptr) return ComValue();
      return ComValue::Text(
          std::u16string(reinterpret_cast<const char16_t*>(text), ::SysStringLen(text)));
    }
    default:
      return ComValue();
  }
}

class DispatchObject : public ComObject {
 public:
  // Made empty before the instance it will hold, so that no instance is
  // ever left unreleased when memory runs out; an empty object releases
  // nothing.
  DispatchObject() = default;
  ~DispatchObject() override {
    if (dispatch_ == nullptr) return;
    dispatch_->Release();
    ::CoFreeUnusedLibraries();
  }
  void** slot() { return reinterpret_cast<void**>(&dispatch_); }
  bool empty() const { return dispatch_ == nullptr; }

  bool GetIDsOfNames(const std::u16string& name, int32_t* dispid) override {
    // The name as the caller cut it, zero-terminated.
    std::vector<OLECHAR> buffer(name.begin(), name.end());
    buffer.push_back(0);
    LPOLESTR names[1] = {buffer.data()};
    DISPID id = 0;
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, kLocale, &id);
    if (FAILED(hr)) return false;
    *dispid = id;
    return true;
  }

  bool Invoke(int32_t dispid, const std::vector<ComValue>& reversed_args,
              ComValue* result) override {
    *result = ComValue();
    std::vector<Variant> args(reversed_args.size());
    for (size_t i = 0; i < reversed_args.size(); ++i) {
      if (!ToArgument(reversed_args[i], args[i].get())) return false;
    }
    // Variant holds exactly one VARIANT, so the vector is the argument array.
    static_assert(sizeof(Variant) == sizeof(VARIANT));
    DISPPARAMS params{};
    params.rgvarg = args.empty() ? nullptr : args[0].get();
    params.cArgs = static_cast<UINT>(args.size());
    params.rgdispidNamedArgs = nullptr;
    params.cNamedArgs = 0;
    Variant out;
    HRESULT hr = dispatch_->Invoke(dispid, IID_NULL, kLocale, DISPATCH_METHOD, &params, out.get(),
                                   nullptr, nullptr);
    if (FAILED(hr)) return false;
    *result = FromResult(out.value());
    return true;
  }

 private:
  IDispatch* dispatch_ = nullptr;
};

}  // namespace

std::unique_ptr<ComObject> Win32Env::CreateComObject(const std::string& clsid) {
  std::u16string wide;
  ToWide(CodePage::kSystem, clsid, &wide);
  std::vector<OLECHAR> text(wide.begin(), wide.end());
  text.push_back(0);
  CLSID class_id;
  if (FAILED(::CLSIDFromString(text.data(), &class_id))) return nullptr;
  auto object = std::make_unique<DispatchObject>();
  HRESULT hr = ::CoCreateInstance(class_id, nullptr, kContextFlags, IID_IDispatch, object->slot());
  if (FAILED(hr) || object->empty()) return nullptr;
  return object;
}

}  // namespace wendle
