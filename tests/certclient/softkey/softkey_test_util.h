// The software certificate component driven through the runtime by method
// name, for its tests.
#ifndef WENDLE_TESTS_CERTCLIENT_SOFTKEY_SOFTKEY_TEST_UTIL_H_
#define WENDLE_TESTS_CERTCLIENT_SOFTKEY_SOFTKEY_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tarvel_com.h"
#include "test_env.h"

namespace softkey_test {

using wendle::test::TempDir;
using ScopedEnv = wendle::test::ScopedEnvVar;

// A call argument: a UTF-8 text (sent as UTF-16), raw UTF-16, an integer,
// a boolean, or a null string.
struct NullText {};
// A type of its own rather than a plain bool in the variant: under the older C++17 conversion
// rules a string literal would turn into bool before it turned into std::string.
struct Bool {
  bool value;
};
using Arg = std::variant<std::string, std::u16string, int32_t, Bool, NullText>;

// Only the field that matches vt is filled; the others keep their defaults. Without an object, hr
// stays TC_E_FAIL, so a call that was never made does not look like a success.
struct CallResult {
  TcResult hr = TC_E_FAIL;
  uint16_t vt = TC_VT_EMPTY;
  std::string text;  // a BSTR result in UTF-8
  int32_t number = 0;
  // The runtime's own boolean as it came back, to be compared with TC_VARIANT_TRUE or
  // TC_VARIANT_FALSE.
  int16_t flag = 0;
};

// One component object, made through the runtime and released at the end.
class Component {
 public:
  Component() {
    created_ = TcCoCreateInstance(WENDLE_CERT_CLSID, nullptr, TC_CLSCTX_ALL, &object_);
  }
  ~Component() {
    // The object goes first, so that it no longer counts as a user of its library when the unused
    // libraries are freed.
    if (object_ != nullptr) object_->vtbl->Release(object_);
    TcCoFreeUnusedLibraries();
  }
  // A copy would hold the same pointer and release its one reference twice.
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  TcResult created() const { return created_; }
  // The pointer is borrowed: the reference stays with this object, so callers must not release it
  // or keep it longer.
  TcDispatch* get() const { return object_; }

  // Calls |name| with |args| in their natural order (sent last first).
  CallResult Call(const std::string& name, const std::vector<Arg>& args = {}) const {
    CallResult out;
    if (object_ == nullptr) return out;
    int32_t dispid = 0;
    std::u16string wide_name = wendle::test::Utf8ToUtf16(name);
    out.hr = object_->vtbl->GetIDsOfNames(
        object_, reinterpret_cast<const TcChar*>(wide_name.c_str()), &dispid);
    // A name the component does not know ends here, with the lookup's error in hr and vt still
    // empty.
    if (TC_FAILED(out.hr)) return out;
    return Invoke(dispid, args);
  }

  // Needs a created object: the null check is in Call, so a test that passes an id directly must
  // look at created() or get() first.
  CallResult Invoke(int32_t dispid, const std::vector<Arg>& args) const {
    std::vector<TcVariant> variants(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      // Fills the array from its end: for ("UKEY02", 116), the text goes to index 1 and the number
      // to index 0.
      TcVariant& v = variants[args.size() - 1 - i];
      TcVariantInit(&v);
      const Arg& arg = args[i];
      if (auto* text = std::get_if<std::string>(&arg)) {
        SetText(&v, wendle::test::Utf8ToUtf16(*text));
      } else if (auto* wide = std::get_if<std::u16string>(&arg)) {
        SetText(&v, *wide);
      } else if (auto* number = std::get_if<int32_t>(&arg)) {
        v.vt = TC_VT_I4;
        v.u.lVal = *number;
      } else if (auto* flag = std::get_if<Bool>(&arg)) {
        v.vt = TC_VT_BOOL;
        v.u.boolVal = flag->value ? TC_VARIANT_TRUE : TC_VARIANT_FALSE;
      } else {
        v.vt = TC_VT_BSTR;
        v.u.bstrVal = nullptr;
      }
    }
    TcVariant result;
    TcVariantInit(&result);
    CallResult out;
    out.hr = object_->vtbl->Invoke(object_, dispid, variants.empty() ? nullptr : variants.data(),
                                   static_cast<uint32_t>(variants.size()), &result);
    out.vt = result.vt;
    if (result.vt == TC_VT_BSTR) {
      const auto* units = reinterpret_cast<const char16_t*>(result.u.bstrVal);
      out.text = wendle::test::Utf16ToUtf8(std::u16string(units, TcSysStringLen(result.u.bstrVal)));
    } else if (result.vt == TC_VT_I4) {
      out.number = result.u.lVal;
    } else if (result.vt == TC_VT_BOOL) {
      out.flag = result.u.boolVal;
    }
    // Clearing frees the returned string, so it must follow the copy into out.text. The argument
    // strings made by SetText are freed the same way.
    TcVariantClear(&result);
    for (TcVariant& v : variants) TcVariantClear(&v);
    return out;
  }

 private:
  // The length is passed in UTF-16 units, so zero units inside the text are sent too. The new
  // string belongs to the variant until Invoke clears it.
  static void SetText(TcVariant* v, const std::u16string& text) {
    v->vt = TC_VT_BSTR;
    v->u.bstrVal = TcSysAllocStringLen(reinterpret_cast<const TcChar*>(text.data()),
                                       static_cast<uint32_t>(text.size()));
  }

  TcDispatch* object_ = nullptr;
  TcResult created_ = TC_E_FAIL;
};

}  // namespace softkey_test

#endif  // WENDLE_TESTS_CERTCLIENT_SOFTKEY_SOFTKEY_TEST_UTIL_H_
