// TarvelSoftKey.dll, the software certificate component, as COM gives it to
// any caller: created by class identifier from its registration (regsvr32
// registered it before these tests), called through IDispatch. The test
// PKI's files were made by OpenSSL; the signatures checked here too.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tarvel_softkey.h"
#include "test_env.h"
#include "test_pki_files.h"

namespace wendle::test {
namespace {

CLSID ComponentClassId() {
  std::u16string text = Utf8ToUtf16(WENDLE_CERT_CLSID);
  std::wstring wide(text.begin(), text.end());
  CLSID clsid{};
  ::CLSIDFromString(wide.data(), &clsid);
  return clsid;
}

std::wstring RegistryText(const std::wstring& key, const wchar_t* name) {
  wchar_t value[1024] = {0};
  DWORD size = sizeof value;
  DWORD type = 0;
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return L"<no key>";
  }
  LONG status = ::RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  ::RegCloseKey(handle);
  if (status != ERROR_SUCCESS || type != REG_SZ) return L"<no value>";
  return value;
}

std::wstring Wide(const std::string& utf8) {
  std::u16string text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

struct NullText {};  // a null BSTR
using Arg = std::variant<std::string, int32_t, bool, NullText>;

// One call's outcome: the HRESULT and the result as text, number or flag.
struct Outcome {
  HRESULT hr = E_FAIL;
  VARTYPE type = VT_EMPTY;
  std::string text;
  int32_t number = 0;
  bool flag = false;
};

class Component {
 public:
  Component() {
    hr_ = ::CoCreateInstance(ComponentClassId(), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&dispatch_));
  }
  ~Component() {
    if (dispatch_ != nullptr) dispatch_->Release();
  }
  HRESULT created() const { return hr_; }

  Outcome Call(const std::string& method, const std::vector<Arg>& args) {
    Outcome outcome;
    std::wstring name = Wide(method);
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    outcome.hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id);
    if (FAILED(outcome.hr)) return outcome;
    // Last argument first, as COM wants them.
    std::vector<VARIANT> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      VARIANT& v = values[args.size() - 1 - i];
      ::VariantInit(&v);
      if (auto* text = std::get_if<std::string>(&args[i])) {
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = ::SysAllocString(Wide(*text).c_str());
      } else if (auto* number = std::get_if<int32_t>(&args[i])) {
        V_VT(&v) = VT_I4;
        V_I4(&v) = *number;
      } else if (auto* flag = std::get_if<bool>(&args[i])) {
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = *flag ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = nullptr;
      }
    }
    DISPPARAMS params{values.data(), nullptr, static_cast<UINT>(values.size()), 0};
    VARIANT result;
    ::VariantInit(&result);
    outcome.hr = dispatch_->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr,
                                   nullptr);
    outcome.type = V_VT(&result);
    if (V_VT(&result) == VT_BSTR) {
      std::u16string wide(reinterpret_cast<const char16_t*>(V_BSTR(&result)),
                          ::SysStringLen(V_BSTR(&result)));
      outcome.text = Utf16ToUtf8(wide);
    } else if (V_VT(&result) == VT_I4) {
      outcome.number = V_I4(&result);
    } else if (V_VT(&result) == VT_BOOL) {
      outcome.flag = V_BOOL(&result) == VARIANT_TRUE;
    }
    ::VariantClear(&result);
    for (VARIANT& v : values) ::VariantClear(&v);
    return outcome;
  }

  std::string Text(const std::string& method, const std::vector<Arg>& args) {
    Outcome outcome = Call(method, args);
    EXPECT_EQ(outcome.hr, S_OK) << method;
    EXPECT_EQ(outcome.type, VT_BSTR) << method;
    return outcome.text;
  }

 private:
  HRESULT hr_ = E_FAIL;
  IDispatch* dispatch_ = nullptr;
};

class SoftKeyComponentTest : public testing::Test {
 protected:
  SoftKeyComponentTest()
      : store_dir_(root_.Sub("softkey")), softkey_dir_("WENDLE_SOFTKEY_DIR", store_dir_) {}

  void SetUp() override {
    std::error_code ec;
    std::filesystem::copy(PkiDir() + "/store", store_dir_, std::filesystem::copy_options::recursive,
                          ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(component_.created(), S_OK);
  }

  TempDir root_;
  std::string store_dir_;
  ScopedEnvVar softkey_dir_;
  Component component_;
};

TEST(SoftKeyRegistrationTest, ClassIsRegisteredAsAnInProcessServerForEveryApartment) {
  const std::wstring key = L"CLSID\\" + Wide(WENDLE_CERT_CLSID) + L"\\InprocServer32";
  EXPECT_EQ(RegistryText(key, L"ThreadingModel"), L"Both");
  std::filesystem::path server(RegistryText(key, nullptr));
  EXPECT_EQ(server.filename().wstring(), L"TarvelSoftKey.dll");
  EXPECT_TRUE(std::filesystem::is_regular_file(server)) << server;
}

TEST(SoftKeyRegistrationTest, CreatedFromAThreadOfTheMultithreadedApartment) {
  // ThreadingModel Both: a thread that joined the process's multithreaded
  // apartment gets the object directly, without a proxy.
  HRESULT created = E_FAIL;
  std::thread worker([&] {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    {
      Component component;
      created = component.created();
      if (SUCCEEDED(created)) {
        EXPECT_EQ(component.Text("SOF_HashData", {int32_t{TARVEL_SOFTKEY_HASH_SHA256}, std::string()}),
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
      }
    }
    ::CoUninitialize();
  });
  worker.join();
  EXPECT_EQ(created, S_OK);
}

TEST_F(SoftKeyComponentTest, ListsTheKeyStoresUsersAndTheirCertificates) {
  EXPECT_EQ(component_.Text("SOF_GetUserList", {}),
            std::string(kStandardUserName) + "||SK/UKEY01/user");
  EXPECT_EQ(component_.Text("GetDeviceInfo", {std::string(kStandardDevice),
                                              int32_t{TARVEL_SOFTKEY_INFO_KEY_ID}}),
            kStandardKeyId);
  const std::string exported = component_.Text("SOF_ExportUserCert", {std::string("SK/UKEY01/user")});
  EXPECT_EQ(exported, PkiFile("user").Base64());
  EXPECT_EQ(component_.Text("SOF_GetCertInfoByOid", {exported, std::string(kUniqueIdOid)}),
            kStandardUniqueId);
  EXPECT_EQ(component_.Text("SOF_GetCertEntity", {exported}), kStandardUserName);
  // What the certificate lacks is an empty text; known extensions are printed.
  EXPECT_EQ(component_.Text("SOF_GetCertInfoByOid",
                            {PkiFile("user_without_id").Base64(), std::string(kUniqueIdOid)}),
            "");
  EXPECT_EQ(component_.Text("SOF_GetCertInfoByOid", {exported, std::string("2.5.29.19")}),
            "CA:FALSE");
  EXPECT_EQ(component_.Text("SOF_GetCertInfoByOid", {exported, std::string("2.5.29.15")}),
            "Digital Signature, Non Repudiation");
  // PEM text is taken as well as base64.
  EXPECT_EQ(component_.Text("SOF_GetCertEntity", {PkiFile("adapter").Pem()}), "Wendle Test Adapter");

  // A second certificate on another device; a file that is no certificate
  // is passed over.
  WriteFile(store_dir_ + "/devices/UKEY02/keyid.txt", "  KEY-0002 \r\n");
  WriteFile(store_dir_ + "/devices/UKEY02/certs/a.pem", PkiFile("notice").Pem());
  WriteFile(store_dir_ + "/devices/UKEY02/certs/b.pem", "not a certificate");
  EXPECT_EQ(component_.Text("SOF_GetUserList", {}),
            std::string(kStandardUserName) +
                "||SK/UKEY01/user&&&Wendle Test Notice Server||SK/UKEY02/a");
  EXPECT_EQ(component_.Text("GetDeviceInfo", {std::string("UKEY02"),
                                              int32_t{TARVEL_SOFTKEY_INFO_KEY_ID}}),
            "KEY-0002");
}

// Extension contents made by OpenSSL's configuration, as texts by the
// Linux component's rules: a DER string, integer, boolean or object
// identifier by its value; basicConstraints, keyUsage and the subject key
// identifier printed as OpenSSL prints them; other bytes as text when they
// are plain UTF-8, else in hex.
TEST_F(SoftKeyComponentTest, ExtensionContentsBecomeTexts) {
  const std::string cert = PkiFile("extension_texts").Base64();
  struct Case {
    const char* oid;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"1.2.3.1", "plain ia5"},
      {"1.2.3.2", "bmp text"},
      {"1.2.3.3", "-129"},
      {"1.2.3.4", "TRUE"},
      {"1.2.3.5", "1.2.840.113549.1.1.11"},
      {"1.2.3.6", "\xE7\xB3\xBB\xE7\xBB\x9F"},  // 系统
      {"1.2.3.7", "hello world"},
      {"1.2.3.8", "0001ff"},
      {"1.2.3.9", "4759477275222530853130"},
      {"2.5.29.19", "CA:TRUE, pathlen:0"},
      {"2.5.29.15", "Digital Signature, Certificate Sign"},
      {"2.5.29.14", PkiFileText("extension_texts.ski")},
      {"1.2.3.10", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(component_.Text("SOF_GetCertInfoByOid", {cert, std::string(c.oid)}), c.text) << c.oid;
  }
}

TEST_F(SoftKeyComponentTest, NullTextsAreEmptyTexts) {
  // A null BSTR is an empty text: no certificate, and the hash of no bytes.
  EXPECT_EQ(component_.Call("SOF_GetCertEntity", {NullText{}}).hr, E_INVALIDARG);
  EXPECT_EQ(component_.Text("SOF_HashData", {int32_t{TARVEL_SOFTKEY_HASH_SHA256}, NullText{}}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(SoftKeyComponentTest, VerifiesSignaturesMadeByOpenSsl) {
  const std::string plain = PkiFileText("plain.txt");
  struct Case {
    const char* signer;
    const char* signature;
  };
  for (const Case& c : {Case{"adapter", "rsa.sig.b64"}, Case{"ec_signer", "ec.sig.b64"}}) {
    SCOPED_TRACE(c.signer);
    const std::string cert = PkiFile(c.signer).Base64();
    const std::string signature = PkiFileText(c.signature);
    auto verify = [&](const std::string& cert_text, const std::string& text,
                      const std::string& sig) {
      Outcome outcome = component_.Call("SOF_VerifySignedData", {cert_text, text, sig});
      EXPECT_EQ(outcome.hr, S_OK);
      EXPECT_EQ(outcome.type, VT_BOOL);
      return outcome.flag;
    };
    EXPECT_TRUE(verify(cert, plain, signature));
    EXPECT_FALSE(verify(cert, plain + " ", signature));
    EXPECT_FALSE(verify(PkiFile("notice").Base64(), plain, signature));
    std::string raw_broken = signature;
    raw_broken[10] = raw_broken[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(verify(cert, plain, raw_broken));
    EXPECT_FALSE(verify(cert, plain, "not base64!"));
    EXPECT_FALSE(verify("not a certificate", plain, signature));
  }
}

TEST_F(SoftKeyComponentTest, ValidatesAgainstTheKeyStoresTrustStore) {
  struct Case {
    const char* cert;
    int code;
  };
  for (const Case& c : {Case{"user", TARVEL_SOFTKEY_CERT_OK},
                        Case{"ca", TARVEL_SOFTKEY_CERT_OK},
                        Case{"untrusted_adapter", TARVEL_SOFTKEY_CERT_UNTRUSTED},
                        Case{"untrusted_ca", TARVEL_SOFTKEY_CERT_UNTRUSTED},
                        Case{"expired", TARVEL_SOFTKEY_CERT_EXPIRED},
                        Case{"not_yet_valid", TARVEL_SOFTKEY_CERT_NOT_YET_VALID},
                        Case{"revoked", TARVEL_SOFTKEY_CERT_REVOKED}}) {
    Outcome outcome = component_.Call("SOF_ValidateCert", {PkiFile(c.cert).Base64()});
    EXPECT_EQ(outcome.hr, S_OK) << c.cert;
    EXPECT_EQ(outcome.type, VT_I4) << c.cert;
    EXPECT_EQ(outcome.number, c.code) << c.cert;
  }
  Outcome malformed = component_.Call("SOF_ValidateCert", {std::string("bm90IGEgY2VydA==")});
  EXPECT_EQ(malformed.number, TARVEL_SOFTKEY_CERT_MALFORMED);

  // An issuer that is not a CA, trusted or not.
  WriteFile(store_dir_ + "/trust/not_a_ca.pem", PkiFile("not_a_ca").Pem());
  EXPECT_EQ(component_.Call("SOF_ValidateCert", {PkiFile("under_not_a_ca").Base64()}).number,
            TARVEL_SOFTKEY_CERT_VERIFY_ERROR);
  // Without the trust store nothing is trusted.
  std::filesystem::remove_all(store_dir_ + "/trust");
  EXPECT_EQ(component_.Call("SOF_ValidateCert", {PkiFile("user").Base64()}).number,
            TARVEL_SOFTKEY_CERT_UNTRUSTED);
}

TEST_F(SoftKeyComponentTest, HashesTheDecodedBytes) {
  const PkiFile adapter("adapter");
  EXPECT_EQ(component_.Text("SOF_HashData", {int32_t{TARVEL_SOFTKEY_HASH_SHA256}, adapter.Base64()}),
            adapter.Sha256Hex());
  // White space inside base64 is passed over, missing padding accepted.
  EXPECT_EQ(component_.Text("SOF_HashData", {int32_t{TARVEL_SOFTKEY_HASH_SHA256}, std::string(" YW\r\nJj ")}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // "abc"
  EXPECT_EQ(component_.Text("SOF_HashData", {int32_t{TARVEL_SOFTKEY_HASH_SHA256}, std::string("YWI")}),
            "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");  // "ab"
}

// The failure codes of the Linux component, as HRESULTs.
TEST_F(SoftKeyComponentTest, RefusesWhatItCannotDoWithItsCodes) {
  struct Case {
    const char* what;
    const char* method;
    std::vector<Arg> args;
    HRESULT hr;
  };
  const std::string cert = PkiFile("user").Base64();
  const std::vector<Case> cases = {
      {"unknown method", "SOF_NoSuchMethod", {}, DISP_E_UNKNOWNNAME},
      {"too few arguments", "GetDeviceInfo", {std::string(kStandardDevice)}, DISP_E_BADPARAMCOUNT},
      {"too many arguments", "SOF_GetUserList", {int32_t{1}}, DISP_E_BADPARAMCOUNT},
      {"number for a text", "SOF_GetCertEntity", {int32_t{1}}, DISP_E_TYPEMISMATCH},
      {"flag for a number", "SetUserConfig", {true, int32_t{1}}, DISP_E_TYPEMISMATCH},
      {"other device information", "GetDeviceInfo", {std::string(kStandardDevice), int32_t{1}},
       E_INVALIDARG},
      {"device name leaving the store", "GetDeviceInfo",
       {std::string(".."), int32_t{TARVEL_SOFTKEY_INFO_KEY_ID}}, E_INVALIDARG},
      {"unknown device", "GetDeviceInfo", {std::string("UKEY09"), int32_t{TARVEL_SOFTKEY_INFO_KEY_ID}},
       E_FAIL},
      {"not a certificate identifier", "SOF_ExportUserCert", {std::string("SK/UKEY01")}, E_INVALIDARG},
      {"identifier leaving the store", "SOF_ExportUserCert", {std::string("SK/../user")}, E_INVALIDARG},
      {"no such certificate", "SOF_ExportUserCert", {std::string("SK/UKEY01/other")}, E_FAIL},
      {"malformed certificate", "SOF_GetCertEntity", {std::string("AAAA")}, E_INVALIDARG},
      {"not an object identifier", "SOF_GetCertInfoByOid", {cert, std::string("1.x")}, E_INVALIDARG},
      {"other hash", "SOF_HashData", {int32_t{1}, std::string("YWJj")}, E_INVALIDARG},
      {"bad base64", "SOF_HashData", {int32_t{TARVEL_SOFTKEY_HASH_SHA256}, std::string("YW=J")},
       E_INVALIDARG},
      {"impossible base64 length", "SOF_HashData",
       {int32_t{TARVEL_SOFTKEY_HASH_SHA256}, std::string("YWJjZ")}, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(component_.Call(c.method, c.args).hr, c.hr) << c.what;
  }
  Outcome config = component_.Call("SetUserConfig", {int32_t{1}, int32_t{2}});
  EXPECT_EQ(config.hr, S_OK);
  EXPECT_EQ(config.type, VT_EMPTY);
}

TEST(SoftKeyModuleTest, StaysLoadedWhileAnObjectLives) {
  HMODULE module = nullptr;
  {
    // COM loads the module from its registered path.
    Component component;
    ASSERT_EQ(component.created(), S_OK);
    module = ::GetModuleHandleA("TarvelSoftKey.dll");
    ASSERT_NE(module, nullptr);
    auto can_unload =
        reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(::GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(can_unload, nullptr);
    EXPECT_EQ(can_unload(), S_FALSE);
    component.Call("SOF_GetUserList", {});
  }
  auto can_unload =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(::GetProcAddress(module, "DllCanUnloadNow"));
  EXPECT_EQ(can_unload(), S_OK);
}

}  // namespace
}  // namespace wendle::test
