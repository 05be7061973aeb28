// TarvelSoftKey.dll's exports: the class object (DllGetClassObject), the
// unload check (DllCanUnloadNow) and the registration of the class under
// HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32 with ThreadingModel
// "Both" (DllRegisterServer, DllUnregisterServer; regsvr32 calls them).
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <string>

#include "component_object.h"

#ifndef TARVEL_SOFTKEY_CLSID
#error "TARVEL_SOFTKEY_CLSID must name the component's class identifier"
#endif

namespace tarvel::softkey::win32 {
namespace {

HMODULE g_module = nullptr;
std::atomic<long> g_locks{0};

constexpr wchar_t kDescription[] = L"Tarvel software certificate component";

std::wstring ClassIdText() {
  std::string ascii = TARVEL_SOFTKEY_CLSID;
  return std::wstring(ascii.begin(), ascii.end());
}

bool IsOurClass(REFCLSID clsid) {
  std::wstring text = ClassIdText();
  CLSID ours;
  return SUCCEEDED(::CLSIDFromString(text.data(), &ours)) && IsEqualCLSID(clsid, ours);
}

class ClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One factory in static storage for the module's lifetime; its references
  // count as locks, so the module stays while a caller holds it.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_locks) + 1; }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_locks) + 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateSoftKeyObject(riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_locks;
    } else {
      --g_locks;
    }
    return S_OK;
  }
};

ClassFactory g_factory;

LONG SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// HKCR\CLSID\{class id} and its InprocServer32 key, with their values.
HRESULT WriteRegistration() {
  wchar_t path[MAX_PATH] = {0};
  DWORD length = ::GetModuleFileNameW(g_module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return HRESULT_FROM_WIN32(::GetLastError());
  const std::wstring class_key = L"CLSID\\" + ClassIdText();
  HKEY key = nullptr;
  LONG status = ::RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = SetText(key, nullptr, kDescription);
  HKEY server = nullptr;
  if (status == ERROR_SUCCESS) {
    status = ::RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server,
                               nullptr);
  }
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = SetText(server, nullptr, std::wstring(path, length));
  if (status == ERROR_SUCCESS) status = SetText(server, L"ThreadingModel", L"Both");
  ::RegCloseKey(server);
  return HRESULT_FROM_WIN32(status);
}

HRESULT DeleteRegistration() {
  const std::wstring class_key = L"CLSID\\" + ClassIdText();
  const std::wstring server_key = class_key + L"\\InprocServer32";
  LONG status = ::RegDeleteKeyW(HKEY_CLASSES_ROOT, server_key.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
  status = ::RegDeleteKeyW(HKEY_CLASSES_ROOT, class_key.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
  return S_OK;
}

}  // namespace
}  // namespace tarvel::softkey::win32

using tarvel::softkey::win32::g_factory;
using tarvel::softkey::win32::g_locks;
using tarvel::softkey::win32::g_module;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!tarvel::softkey::win32::IsOurClass(clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

STDAPI DllCanUnloadNow() {
  return tarvel::softkey::win32::LiveSoftKeyObjects() == 0 && g_locks.load() == 0 ? S_OK
                                                                                  : S_FALSE;
}

STDAPI DllRegisterServer() {
  HRESULT hr = tarvel::softkey::win32::WriteRegistration();
  if (FAILED(hr)) tarvel::softkey::win32::DeleteRegistration();
  return hr;
}

STDAPI DllUnregisterServer() { return tarvel::softkey::win32::DeleteRegistration(); }

}  // extern "C"
