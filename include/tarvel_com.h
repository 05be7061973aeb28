/* The component runtime (libTarvelCom.so): the Linux counterpart of COM's
 * CoCreateInstance and IDispatch, for the certificate client's components.
 *
 * A component is an object with a dispatch table: methods are looked up by
 * name (GetIDsOfNames) and called by number (Invoke) with an array of
 * variants holding 32-bit integers, booleans or wide strings (UTF-16).
 *
 * Creating a component by class identifier (TcCoCreateInstance):
 *   1. a class registered in this process with TcCoRegisterClassObject wins;
 *   2. otherwise the module named by the setting WENDLE_CERT_COMPONENT is
 *      loaded, or else the default module "libTarvelSoftKey.so" found in the
 *      runtime library's own folder, and its TcDllGetClassObject asked.
 * TcCoFreeUnusedLibraries unloads every loaded module whose
 * TcDllCanUnloadNow answers TC_S_OK.
 *
 * Writing a component module: export, with C linkage,
 *   TcResult TcDllGetClassObject(const char* clsid, TcDispatch** out);
 *   TcResult TcDllCanUnloadNow(void);
 * The first makes a new object with one reference when |clsid| is the
 * module's class (else returns TC_E_CLASSNOTAVAILABLE); the second answers
 * TC_S_OK when no object of the module is alive. Text results are TcBstr
 * strings allocated with TcSysAllocString*, which the caller frees with
 * TcVariantClear.
 */
#ifndef TARVEL_COM_H_
#define TARVEL_COM_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define TC_API
#else
#define TC_API __attribute__((visibility("default")))
#endif

typedef int32_t TcResult; /* >= 0 success, < 0 failure, as HRESULT */
#define TC_S_OK ((TcResult)0)
#define TC_S_FALSE ((TcResult)1)
#define TC_E_FAIL ((TcResult)0x80004005)
#define TC_E_INVALIDARG ((TcResult)0x80070057)
#define TC_E_OUTOFMEMORY ((TcResult)0x8007000E)
#define TC_E_UNKNOWNNAME ((TcResult)0x80020006)
#define TC_E_BADPARAMCOUNT ((TcResult)0x8002000E)
#define TC_E_TYPEMISMATCH ((TcResult)0x80020005)
#define TC_E_CLASSNOTAVAILABLE ((TcResult)0x80040111)
#define TC_E_CLASSNOTREG ((TcResult)0x80040154)
#define TC_SUCCEEDED(r) ((TcResult)(r) >= 0)
#define TC_FAILED(r) ((TcResult)(r) < 0)

/* Context flags as CoCreateInstance takes them; the runtime accepts any. */
#define TC_CLSCTX_ALL 23

/* A wide string: UTF-16 units, zero-terminated, its length in units stored
 * in the 32-bit word before the first unit (as a BSTR). */
typedef uint16_t TcChar;
typedef TcChar* TcBstr;

TC_API TcBstr TcSysAllocString(const TcChar* text);
TC_API TcBstr TcSysAllocStringLen(const TcChar* text, uint32_t length);
TC_API uint32_t TcSysStringLen(const TcBstr text); /* 0 for null */
TC_API void TcSysFreeString(TcBstr text);          /* null is fine */

/* Variant types, numbered as VARTYPE. */
#define TC_VT_EMPTY 0
#define TC_VT_I4 3
#define TC_VT_BSTR 8
#define TC_VT_BOOL 11

#define TC_VARIANT_TRUE ((int16_t)-1)
#define TC_VARIANT_FALSE ((int16_t)0)

typedef struct TcVariant {
  uint16_t vt;
  union {
    int32_t lVal;    /* TC_VT_I4 */
    int16_t boolVal; /* TC_VT_BOOL: TC_VARIANT_TRUE or TC_VARIANT_FALSE */
    TcBstr bstrVal;  /* TC_VT_BSTR, owned by the variant */
  } u;
} TcVariant;

TC_API void TcVariantInit(TcVariant* v);
TC_API TcResult TcVariantClear(TcVariant* v); /* frees a string; leaves EMPTY */
TC_API TcResult TcVariantCopy(TcVariant* dest, const TcVariant* src);

typedef struct TcDispatch TcDispatch;
typedef struct TcDispatchVtbl {
  uint32_t (*AddRef)(TcDispatch* self);
  uint32_t (*Release)(TcDispatch* self);
  /* Gives the number of the method called |name|. */
  TcResult (*GetIDsOfNames)(TcDispatch* self, const TcChar* name, int32_t* dispid);
  /* Calls method |dispid| with |argc| arguments stored in reverse order
   * (the last argument first); |result| is initialised by the caller. */
  TcResult (*Invoke)(TcDispatch* self, int32_t dispid, const TcVariant* args,
                     uint32_t argc, TcVariant* result);
} TcDispatchVtbl;
struct TcDispatch {
  const TcDispatchVtbl* vtbl;
};

/* Makes a class available in this process. |create| makes a new object of
 * the class with one reference. Gives a cookie for TcCoRevokeClassObject. */
typedef TcResult (*TcCreateFunction)(const char* clsid, TcDispatch** out);
TC_API TcResult TcCoRegisterClassObject(const char* clsid, TcCreateFunction create,
                                        uint32_t* cookie);
TC_API TcResult TcCoRevokeClassObject(uint32_t cookie);

/* Creates an object of class |clsid| (text form "{...}", compared without
 * regard to case). |outer| must be null. On failure |*out| is null. */
TC_API TcResult TcCoCreateInstance(const char* clsid, void* outer, uint32_t context,
                                   TcDispatch** out);
TC_API void TcCoFreeUnusedLibraries(void);

/* What a component module exports. */
typedef TcResult (*TcDllGetClassObjectFunction)(const char* clsid, TcDispatch** out);
typedef TcResult (*TcDllCanUnloadNowFunction)(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVEL_COM_H_ */
