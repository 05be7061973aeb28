// Variant lifetime: init, clear (frees an owned string), deep copy.
#include "tarvel_com.h"

extern "C" {

void TcVariantInit(TcVariant* v) {
  if (v == nullptr) return;
  v->vt = TC_VT_EMPTY;
  v->u.bstrVal = nullptr;
}

TcResult TcVariantClear(TcVariant* v) {
  if (v == nullptr) return TC_E_INVALIDARG;
  // Only a TC_VT_BSTR variant owns memory; the other kinds are just reset.
  if (v->vt == TC_VT_BSTR) TcSysFreeString(v->u.bstrVal);
  TcVariantInit(v);
  return TC_S_OK;
}

TcResult TcVariantCopy(TcVariant* dest, const TcVariant* src) {
  if (dest == nullptr || src == nullptr) return TC_E_INVALIDARG;
  // Must come before the clear, which would free the string about to be copied.
  if (dest == src) return TC_S_OK;
  TcVariantClear(dest);
  if (src->vt == TC_VT_BSTR && src->u.bstrVal != nullptr) {
    TcBstr copy = TcSysAllocStringLen(src->u.bstrVal, TcSysStringLen(src->u.bstrVal));
    // |dest| was cleared above, so a failed copy leaves it empty rather than holding its old
    // value.
    if (copy == nullptr) return TC_E_OUTOFMEMORY;
    dest->vt = TC_VT_BSTR;
    dest->u.bstrVal = copy;
    return TC_S_OK;
  }
  *dest = *src;
  return TC_S_OK;
}

}  // extern "C"
