// The software certificate component driven through the component runtime,
// over key stores written by the test PKI.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "softkey_test_util.h"
#include "tarvel_com.h"
#include "tarvel_softkey.h"
#include "test_pki.h"

namespace {

using softkey_test::Arg;
using softkey_test::Bool;
using softkey_test::CallResult;
using softkey_test::Component;
using softkey_test::NullText;
using softkey_test::ScopedEnv;
using softkey_test::TempDir;
using wendle::test::CertOptions;
using wendle::test::KeyKind;
using wendle::test::PkiCa;
using wendle::test::PkiCert;
using wendle::test::SoftKeyStore;
using wendle::test::TestPki;

// Cuts |text| at every character of |separators|, dropping empty pieces, as
// the library's tokenizer does.
std::vector<std::string> Tokens(const std::string& text, const std::string& separators) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    // Runs of separators collapse because empty pieces are skipped: "Name||SK/UKEY01/user" cut at
    // "|" gives exactly two pieces, "Name" and "SK/UKEY01/user".
    if (separators.find(c) != std::string::npos) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  // The last piece has no separator after it to trigger the push in the loop. Text that ends in a
  // separator adds nothing here.
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// DER of a string of |tag| holding |content| (short lengths only).
std::string DerString(unsigned char tag, const std::string& content) {
  // The length is written as one byte, which DER reads as a plain length only up to 127. From 128
  // on, the high bit would mark the long form. For example, tag 0x13 with "UID 42" gives the bytes
  // 13 06 and then the six characters.
  std::string der;
  der.push_back(static_cast<char>(tag));
  der.push_back(static_cast<char>(content.size()));
  return der + content;
}

// Gives each test its own store folder and points the component's settings at it. Members are
// built in declaration order and the order matters: store_ takes its folder from tmp_, and
// store_env_ takes its value from store_. A component is created after this constructor has
// finished, so it finds the settings in place.
class SoftKeyTest : public ::testing::Test {
 protected:
  // The nullopt asks for WENDLE_CERT_COMPONENT to be absent, so a value inherited from the
  // surrounding environment can't decide which module is loaded.
  SoftKeyTest()
      : pki_(TestPki::Get()),
        store_(tmp_.Sub("store")),
        store_env_("WENDLE_SOFTKEY_DIR", store_.dir()),
        component_env_("WENDLE_CERT_COMPONENT", std::nullopt) {}

  TestPki& pki_;
  TempDir tmp_;
  SoftKeyStore store_;
  ScopedEnv store_env_;
  ScopedEnv component_env_;
};

// --- Creation and lifetime --------------------------------------------------

TEST_F(SoftKeyTest, DefaultModuleIsFoundBesideTheRuntime) {
  Component component;
  ASSERT_EQ(component.created(), TC_S_OK);
  // Creation alone could succeed with an object that answers nothing, so one cheap call is made
  // through it as well.
  EXPECT_EQ(component.Call("SetUserConfig", {11, -1}).hr, TC_S_OK);
}

TEST_F(SoftKeyTest, ModuleNamedBySettingIsLoaded) {
  // Overrides the fixture's absent setting for this test. It has to be declared before the
  // component, whose constructor already performs the creation.
  ScopedEnv module("WENDLE_CERT_COMPONENT", SOFTKEY_MODULE_PATH);
  Component component;
  EXPECT_EQ(component.created(), TC_S_OK);
}

TEST_F(SoftKeyTest, AnswersOnlyItsClassWithoutRegardToCase) {
  std::string lower = WENDLE_CERT_CLSID;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  TcDispatch* object = nullptr;
  ASSERT_EQ(TcCoCreateInstance(lower.c_str(), nullptr, TC_CLSCTX_ALL, &object), TC_S_OK);
  object->vtbl->Release(object);

  // Starts from a non-null junk pointer, so the null check below proves that the refused creation
  // cleared the output. Starting from null would prove nothing.
  object = reinterpret_cast<TcDispatch*>(1);
  EXPECT_EQ(
      TcCoCreateInstance("{00000000-0000-0000-0000-000000000000}", nullptr, TC_CLSCTX_ALL, &object),
      TC_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  TcCoFreeUnusedLibraries();
}

TEST_F(SoftKeyTest, CanUnloadOnlyWhenNoObjectIsAlive) {
  // The module is opened directly and its two entry points are looked up by name, so the answers
  // come from the module itself and not from the component runtime.
  void* module = dlopen(SOFTKEY_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto get = reinterpret_cast<TcDllGetClassObjectFunction>(dlsym(module, "TcDllGetClassObject"));
  auto can = reinterpret_cast<TcDllCanUnloadNowFunction>(dlsym(module, "TcDllCanUnloadNow"));
  ASSERT_NE(get, nullptr);
  ASSERT_NE(can, nullptr);

  EXPECT_EQ(can(), TC_S_OK);
  // Two objects are needed to show that the module counts all of them: once the first is gone, the
  // second must still hold the module in memory.
  TcDispatch* first = nullptr;
  TcDispatch* second = nullptr;
  ASSERT_EQ(get(WENDLE_CERT_CLSID, &first), TC_S_OK);
  ASSERT_EQ(get(WENDLE_CERT_CLSID, &second), TC_S_OK);
  EXPECT_NE(can(), TC_S_OK);
  // AddRef and Release return the new count. The object is handed out with a count of 1, so the
  // sequence is 2, then 1, then 0, and the last call ends the object.
  EXPECT_EQ(first->vtbl->AddRef(first), 2u);
  EXPECT_EQ(first->vtbl->Release(first), 1u);
  EXPECT_EQ(first->vtbl->Release(first), 0u);
  EXPECT_NE(can(), TC_S_OK);
  EXPECT_EQ(second->vtbl->Release(second), 0u);
  EXPECT_EQ(can(), TC_S_OK);
  dlclose(module);
}

// The store folder is looked up when an object is made: a later change of
// the settings reaches only objects made afterwards.
TEST_F(SoftKeyTest, StoreFolderComesFromTheSettingsAtCreation) {
  // Each of the three stores holds a device that the others lack, so a successful lookup shows
  // which folder the object is using.
  SoftKeyStore xdg_store(tmp_.Sub("xdg/Tarvel/SoftKey"));
  xdg_store.AddDevice("XDG", "KEY-XDG");
  SoftKeyStore home_store(tmp_.Sub("home/.local/share/Tarvel/SoftKey"));
  home_store.AddDevice("HOME", "KEY-HOME");
  store_.AddDevice("DIR", "KEY-DIR");

  // Created while WENDLE_SOFTKEY_DIR still names store_. The settings change right after this, yet
  // the lookup of "DIR" below must still succeed through this object.
  Component from_dir;
  ScopedEnv no_dir("WENDLE_SOFTKEY_DIR", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", tmp_.Sub("xdg"));
  ScopedEnv home("HOME", tmp_.Sub("home"));
  Component from_xdg;
  CallResult dir_info = from_dir.Call("GetDeviceInfo", {std::string("DIR"), 116});
  EXPECT_EQ(dir_info.hr, TC_S_OK);
  EXPECT_EQ(dir_info.text, "KEY-DIR");
  EXPECT_EQ(from_xdg.Call("GetDeviceInfo", {std::string("XDG"), 116}).text, "KEY-XDG");
  EXPECT_TRUE(TC_FAILED(from_xdg.Call("GetDeviceInfo", {std::string("DIR"), 116}).hr));
  // An unset XDG_DATA_HOME and a relative one must both lead to the default under HOME,
  // .local/share, because the XDG convention has relative paths ignored.
  for (std::optional<std::string> xdg_value :
       {std::optional<std::string>(), std::optional<std::string>("relative/xdg")}) {
    ScopedEnv other_xdg("XDG_DATA_HOME", xdg_value);
    Component from_home;
    EXPECT_EQ(from_home.Call("GetDeviceInfo", {std::string("HOME"), 116}).text, "KEY-HOME");
  }
}

// --- User list and devices --------------------------------------------------

TEST_F(SoftKeyTest, EmptyOrMissingStoreGivesEmptyList) {
  {
    Component component;
    CallResult list = component.Call("SOF_GetUserList");
    EXPECT_EQ(list.hr, TC_S_OK);
    // The type is checked beside the text because an empty text alone could also mean that no
    // result was set. An empty list has to be a real string.
    EXPECT_EQ(list.vt, TC_VT_BSTR);
    EXPECT_EQ(list.text, "");
  }
  ScopedEnv missing("WENDLE_SOFTKEY_DIR", tmp_.Sub("no-such-store"));
  Component component;
  CallResult list = component.Call("SOF_GetUserList");
  EXPECT_EQ(list.hr, TC_S_OK);
  EXPECT_EQ(list.vt, TC_VT_BSTR);
  EXPECT_EQ(list.text, "");
}

TEST_F(SoftKeyTest, ListsEveryReadableUserCertOrderedByDeviceAndName) {
  // The common name contains both characters that structure the list. They have to come out as
  // underscores, "Second A_B_C", or a reader cutting the list at "&" and "|" would see extra
  // entries and fields.
  CertOptions other;
  other.common_name = "Second A|B&C";
  PkiCert second = pki_.ca().Issue(other);
  CertOptions chinese;
  chinese.common_name = "张三";
  PkiCert third = pki_.ca().Issue(chinese);
  // Only the three certificates added through AddStandardUser and AddUserCert may be listed. The
  // raw files must be left out without failing the call: a broken PEM, a file with another suffix,
  // a device folder starting with a dot, and a file name containing the separator "|".
  store_.AddStandardUser(pki_)
      .AddUserCert("UKEY01", "b-second", second, /*with_key=*/false)
      .AddDevice("UKEY02", "KEY-0002")
      .AddUserCert("UKEY02", "sign", third)
      .WriteRaw("devices/UKEY02/certs/broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n")
      .WriteRaw("devices/UKEY02/certs/notes.txt", pki_.user().Pem())
      .WriteRaw("devices/.hidden/certs/x.pem", pki_.user().Pem())
      .WriteRaw("devices/UKEY02/certs/bad|name.pem", pki_.user().Pem());
  // Opening a FIFO for reading normally blocks until a writer appears, so a listing that opened
  // whatever ends in .pem would hang here.
  ASSERT_EQ(mkfifo((store_.dir() + "/devices/UKEY02/certs/fifo.pem").c_str(), 0600), 0);

  Component component;
  CallResult list = component.Call("SOF_GetUserList");
  ASSERT_EQ(list.hr, TC_S_OK);
  // Entries are joined by "&&&" with none at the end, and each has the form name, "||",
  // "SK/device/certificate". The order follows the device and then the certificate file name, not
  // the order of adding: b-second comes before user although it was added later.
  EXPECT_EQ(list.text,
            "Second A_B_C||SK/UKEY01/b-second&&&"
            "Wendle Test User||SK/UKEY01/user&&&"
            "张三||SK/UKEY02/sign");
}

// The library's own walk over the list (Part of the unique-identifier
// lookup): entry -> second field -> second piece is the device, whose key
// identifier picks the certificate, whose extension is the unique id.
TEST_F(SoftKeyTest, UserListLeadsFromKeyIdToUniqueId) {
  // The second device has the same certificate name, "user", but another key id and unique id, so
  // following the wrong entry would show up in the result.
  CertOptions other_options;
  other_options.unique_id = "UID-OF-OTHER";
  store_.AddStandardUser(pki_)
      .AddDevice("UKEY09", "KEY-0009")
      .AddUserCert("UKEY09", "user", pki_.ca().Issue(other_options));

  Component component;
  std::vector<std::string> found;
  for (const std::string& entry : Tokens(component.Call("SOF_GetUserList").text, "&")) {
    std::vector<std::string> fields = Tokens(entry, "|");
    ASSERT_GE(fields.size(), 2u);
    // The second field, such as "SK/UKEY01/user", cuts into three pieces, and pieces[1] is the
    // device name "UKEY01". The whole field also serves unchanged as the id for the export below.
    std::vector<std::string> pieces = Tokens(fields[1], "/");
    ASSERT_GE(pieces.size(), 2u);
    CallResult key_id = component.Call("GetDeviceInfo", {pieces[1], 116});
    ASSERT_EQ(key_id.hr, TC_S_OK);
    if (key_id.text != wendle::test::kStandardKeyId) continue;
    CallResult cert = component.Call("SOF_ExportUserCert", {fields[1]});
    ASSERT_EQ(cert.hr, TC_S_OK);
    CallResult uid = component.Call("SOF_GetCertInfoByOid",
                                    {cert.text, std::string(wendle::test::kUniqueIdOid)});
    ASSERT_EQ(uid.hr, TC_S_OK);
    found.push_back(uid.text);
  }
  // Comparing the whole vector also proves that exactly one entry matched the key id.
  EXPECT_EQ(found, std::vector<std::string>{wendle::test::kStandardUniqueId});
}

// One GetDeviceInfo call with its expected outcome. The text is compared on failures too, where it
// has to stay empty, so nothing from a refused path can leak out beside an error code.
struct DeviceCase {
  const char* name;
  std::string device;
  int32_t info;
  TcResult hr;
  std::string text;
};

TEST_F(SoftKeyTest, DeviceInfoGivesKeyIdAndStaysInsideTheStore) {
  // EMPTY and NOID differ on purpose: a key id file with no content is a valid, empty answer,
  // while a device folder without the file is a failure. In SPACED only the outer blanks and the
  // line end go, and the blank inside "KEY 0003" stays.
  store_.AddStandardUser(pki_)
      .WriteRaw("devices/SPACED/keyid.txt", "  KEY 0003 \r\nsecond line\n")
      .WriteRaw("devices/EMPTY/keyid.txt", "")
      .WriteRaw("devices/NOID/certs/.keep", "")
      // Bait for a name that climbs out of devices/ or out of the store.
      .WriteRaw("keyid.txt", "LEAKED")
      .WriteRaw("devices/keyid.txt", "LEAKED");
  // A real store next to the tested one. Seen from store/devices, the name
  // "../../outside/devices/OUT" leads to an existing key id file, so that case can't pass merely
  // because nothing is there.
  SoftKeyStore outside(tmp_.Sub("outside"));
  outside.AddDevice("OUT", "LEAKED");

  // The two error codes separate two situations. TC_E_INVALIDARG means the name or number was
  // refused as such, and TC_E_FAIL means a well-formed name led to no key id.
  const std::vector<DeviceCase> cases = {
      {"known device", "UKEY01", 116, TC_S_OK, "KEY-0001"},
      {"first line, blanks trimmed", "SPACED", 116, TC_S_OK, "KEY 0003"},
      {"empty key id file", "EMPTY", 116, TC_S_OK, ""},
      {"device without key id", "NOID", 116, TC_E_FAIL, ""},
      {"unknown device", "UKEY77", 116, TC_E_FAIL, ""},
      {"other info number", "UKEY01", 1, TC_E_INVALIDARG, ""},
      {"parent folder", "..", 116, TC_E_INVALIDARG, ""},
      {"current folder", ".", 116, TC_E_INVALIDARG, ""},
      {"path to sibling store", "../../outside/devices/OUT", 116, TC_E_INVALIDARG, ""},
      {"absolute path", "/etc", 116, TC_E_INVALIDARG, ""},
      {"backslash", "..\\x", 116, TC_E_INVALIDARG, ""},
      {"empty name", "", 116, TC_E_INVALIDARG, ""},
  };
  Component component;
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    CallResult info = component.Call("GetDeviceInfo", {c.device, c.info});
    EXPECT_EQ(info.hr, c.hr);
    EXPECT_EQ(info.text, c.text);
  }
}

// --- Export, extension and subject ------------------------------------------

TEST_F(SoftKeyTest, ExportGivesOneLineBase64OfTheDer) {
  // trust/secret.pem is a valid certificate that serves as bait. From devices/UKEY01/certs, three
  // steps up reach the store folder, so "../../../trust/secret" would find it if the id were used
  // as a path.
  store_.AddStandardUser(pki_)
      .WriteRaw("devices/UKEY01/certs/garbage.pem", "not a certificate")
      .WriteRaw("trust/secret.pem", pki_.user().Pem());
  Component component;
  CallResult cert = component.Call("SOF_ExportUserCert", {std::string("SK/UKEY01/user")});
  ASSERT_EQ(cert.hr, TC_S_OK);
  EXPECT_EQ(cert.text, pki_.user().Base64());
  // Base64 uses neither line ends nor "-", so finding none of them shows that the PEM header lines
  // and line breaks are gone.
  EXPECT_EQ(cert.text.find_first_of("\r\n-"), std::string::npos);

  // The first three ids are well formed but lead to no usable certificate, hence TC_E_FAIL. The
  // rest break the form "SK/device/certificate" by prefix, by number of pieces or by a parent
  // step, and are refused as arguments.
  const std::vector<std::pair<std::string, TcResult>> failures = {
      {"SK/UKEY01/nobody", TC_E_FAIL},
      {"SK/UKEY02/user", TC_E_FAIL},
      {"SK/UKEY01/garbage", TC_E_FAIL},
      {"SK/UKEY01", TC_E_INVALIDARG},
      {"XX/UKEY01/user", TC_E_INVALIDARG},
      {"SK/../user", TC_E_INVALIDARG},
      {"SK/UKEY01/../../../trust/secret", TC_E_INVALIDARG},
      {"SK/UKEY01/user/extra", TC_E_INVALIDARG},
      {"", TC_E_INVALIDARG},
  };
  for (const auto& [id, hr] : failures) {
    SCOPED_TRACE(id);
    CallResult result = component.Call("SOF_ExportUserCert", {id});
    EXPECT_EQ(result.hr, hr);
  }
}

// One extension content and the text expected from it. The content is raw bytes and may include
// zeros, which is why some rows build the string with an explicit length.
struct ExtensionCase {
  const char* name;
  std::string content;  // DER content of the extension, as stored
  std::string text;     // what SOF_GetCertInfoByOid gives
};

TEST_F(SoftKeyTest, ExtensionValueAsText) {
  const std::string kOid = "1.2.86.11.7.1.8";
  // BMPString holds big-endian 16-bit units, so 75 28 62 37 is U+7528 U+6237, the two characters
  // of "用户". The INTEGER 02 02 01 00 has two content bytes, 01 00, which give 256 in decimal.
  // Content that is no DER string falls back to its own text if it is UTF-8. The last row contains
  // FF, which never occurs in UTF-8, so it comes out as lowercase hex.
  const std::vector<ExtensionCase> cases = {
      {"UTF8String", DerString(0x0C, "UID-ÄÖ-用户"), "UID-ÄÖ-用户"},
      {"IA5String", DerString(0x16, "uid@example"), "uid@example"},
      {"PrintableString", DerString(0x13, "UID 42"), "UID 42"},
      {"BMPString", DerString(0x1E, std::string("\x75\x28\x62\x37", 4)), "用户"},
      {"INTEGER", std::string("\x02\x02\x01\x00", 4), "256"},
      {"raw UTF-8 text, not DER", "用户-RAW-7", "用户-RAW-7"},
      {"raw bytes", std::string("\x01\xFF\x00\x7F", 4), "01ff007f"},
  };
  Component component;
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.name);
    CertOptions options;
    options.extensions = {{kOid, c.content}};
    PkiCert cert = pki_.ca().Issue(options);
    CallResult value = component.Call("SOF_GetCertInfoByOid", {cert.Base64(), kOid});
    EXPECT_EQ(value.hr, TC_S_OK);
    EXPECT_EQ(value.text, c.text);
  }
}

TEST_F(SoftKeyTest, ExtensionAbsentKnownOrUnaskable) {
  Component component;
  const std::string kOid = wendle::test::kUniqueIdOid;
  std::string user = pki_.user().Base64();

  CallResult with_id = component.Call("SOF_GetCertInfoByOid", {user, kOid});
  EXPECT_EQ(with_id.hr, TC_S_OK);
  EXPECT_EQ(with_id.text, wendle::test::kStandardUniqueId);

  // A certificate without the extension is a normal case: the call succeeds with an empty string,
  // unlike the malformed arguments further down, which give an error.
  CallResult absent =
      component.Call("SOF_GetCertInfoByOid", {pki_.user_without_id().Base64(), kOid});
  EXPECT_EQ(absent.hr, TC_S_OK);
  EXPECT_EQ(absent.vt, TC_VT_BSTR);
  EXPECT_EQ(absent.text, "");

  // For an extension that OpenSSL knows, here the basic constraints, the answer is the readable
  // form and not the raw content.
  CallResult constraints = component.Call("SOF_GetCertInfoByOid", {user, std::string("2.5.29.19")});
  EXPECT_EQ(constraints.hr, TC_S_OK);
  EXPECT_EQ(constraints.text, "CA:FALSE");

  EXPECT_EQ(component.Call("SOF_GetCertInfoByOid", {user, std::string("not an oid")}).hr,
            TC_E_INVALIDARG);
  EXPECT_EQ(component.Call("SOF_GetCertInfoByOid", {user, std::string("")}).hr, TC_E_INVALIDARG);
  // A zero unit cuts nothing short: the whole text must be the oid.
  EXPECT_EQ(
      component.Call("SOF_GetCertInfoByOid", {user, std::u16string(u"1.2.86.11.7.1.8\0x", 17)}).hr,
      TC_E_INVALIDARG);
  // This text is valid base64 but what it decodes to is no certificate, which counts as a bad
  // argument here too.
  EXPECT_EQ(component.Call("SOF_GetCertInfoByOid", {std::string("AAAA"), kOid}).hr,
            TC_E_INVALIDARG);
}

TEST_F(SoftKeyTest, CertificateTextFormsAccepted) {
  // Base64 broken into lines, and PEM, name the same certificate.
  std::string flat = pki_.user().Base64();
  std::string lines;
  // The last piece gets a line end as well, so a trailing break has to be accepted along with
  // those between the pieces.
  for (size_t i = 0; i < flat.size(); i += 64) lines += flat.substr(i, 64) + "\r\n";
  Component component;
  for (const std::string& text : {flat, lines, pki_.user().Pem()}) {
    CallResult entity = component.Call("SOF_GetCertEntity", {text});
    EXPECT_EQ(entity.hr, TC_S_OK);
    EXPECT_EQ(entity.text, wendle::test::kStandardUserName);
  }
}

TEST_F(SoftKeyTest, EntityIsTheSubjectCommonName) {
  // Parentheses and Chinese characters have to come back unchanged. No separator needs protecting
  // here, since the answer is a single name and not a list.
  CertOptions chinese;
  chinese.common_name = "李四 (测试)";
  CertOptions nameless;
  nameless.common_name = "";
  Component component;

  CallResult entity = component.Call("SOF_GetCertEntity", {pki_.ca().Issue(chinese).Base64()});
  EXPECT_EQ(entity.hr, TC_S_OK);
  EXPECT_EQ(entity.text, "李四 (测试)");

  // An empty common name is still a success with a real, empty string. Only text that can't be
  // read as a certificate is an error.
  CallResult empty = component.Call("SOF_GetCertEntity", {pki_.ca().Issue(nameless).Base64()});
  EXPECT_EQ(empty.hr, TC_S_OK);
  EXPECT_EQ(empty.vt, TC_VT_BSTR);
  EXPECT_EQ(empty.text, "");

  EXPECT_EQ(component.Call("SOF_GetCertEntity", {std::string("%%%")}).hr, TC_E_INVALIDARG);
}

// --- Signatures -------------------------------------------------------------

class SoftKeySignatureTest : public SoftKeyTest, public ::testing::WithParamInterface<KeyKind> {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running, so the SM2 variants are reported as
  // skipped when the OpenSSL build lacks the algorithm.
  void SetUp() override {
    if (GetParam() == KeyKind::kSm2 && !wendle::test::Sm2Available()) {
      GTEST_SKIP() << "this OpenSSL offers no SM2";
    }
  }

  // A false return is meant to be the component's verdict and not a failed call. The checks
  // therefore demand a successful call, a boolean type and exactly one of the two boolean values
  // before the flag is interpreted.
  bool Verifies(const std::string& cert, const Arg& plain, const std::string& signature) {
    CallResult result = component_.Call("SOF_VerifySignedData", {cert, plain, signature});
    EXPECT_EQ(result.hr, TC_S_OK);
    EXPECT_EQ(result.vt, TC_VT_BOOL);
    EXPECT_TRUE(result.flag == TC_VARIANT_TRUE || result.flag == TC_VARIANT_FALSE);
    return result.flag == TC_VARIANT_TRUE;
  }

  // Built after the SoftKeyTest base part, so the fixture's settings are already in place when the
  // component is created.
  Component component_;
};

TEST_P(SoftKeySignatureTest, GoodSignatureVerifiesAndNothingElseDoes) {
  const PkiCert& signer = pki_.adapter(GetParam());
  const PkiCert& other = pki_.notice(GetParam());
  const std::string plain = "https://notice.example/msg" + pki_.notice().Base64();
  const std::string cert = signer.Base64();
  const std::string good = signer.Sign(plain);

  EXPECT_TRUE(Verifies(cert, plain, good));
  EXPECT_TRUE(Verifies(signer.Pem(), plain, good));
  // From here on one input at a time is wrong: the text, the signed data, the signing key, and
  // then the certificate.
  EXPECT_FALSE(Verifies(cert, plain + " ", good));
  EXPECT_FALSE(Verifies(cert, plain, signer.Sign("other bytes")));
  EXPECT_FALSE(Verifies(cert, plain, other.Sign(plain)));
  EXPECT_FALSE(Verifies(other.Base64(), plain, good));

  // The bit is flipped in the decoded signature, which is then encoded again. The base64 stays
  // well formed, so the signature check has to notice the change and not the decoder.
  std::string raw = wendle::test::Base64Decode(good);
  raw[raw.size() / 2] = static_cast<char>(raw[raw.size() / 2] ^ 0x01);
  EXPECT_FALSE(Verifies(cert, plain, wendle::test::Base64(raw)));
  EXPECT_FALSE(Verifies(cert, plain, ""));
  EXPECT_FALSE(Verifies(cert, plain, "!!not base64!!"));
  EXPECT_FALSE(Verifies(cert, plain, good.substr(0, good.size() / 2)));
  // An unusable certificate also gives a plain false here, where SOF_GetCertEntity and
  // SOF_GetCertInfoByOid report TC_E_INVALIDARG.
  EXPECT_FALSE(Verifies("", plain, good));
  EXPECT_FALSE(Verifies("AAAA", plain, good));
}

// The plain text arrives as UTF-16; the signature is over its UTF-8 bytes.
TEST_P(SoftKeySignatureTest, ChinesePlainTextVerifiesOverItsUtf8Bytes) {
  const PkiCert& signer = pki_.notice(GetParam());
  const std::u16string wide = u"<msglist><msg><title>系统升级通知</title></msg></msglist>";
  const std::string utf8 = "<msglist><msg><title>系统升级通知</title></msg></msglist>";
  // The same text as UTF-16 bytes, low byte first. A signature over these must fail, which shows
  // that the units are converted and not hashed as they arrive.
  std::string utf16le;
  for (char16_t unit : wide) {
    utf16le.push_back(static_cast<char>(unit & 0xFF));
    utf16le.push_back(static_cast<char>(unit >> 8));
  }
  EXPECT_TRUE(Verifies(signer.Base64(), wide, signer.Sign(utf8)));
  EXPECT_FALSE(Verifies(signer.Base64(), wide, signer.Sign(utf16le)));
}

// Each kind of UTF-16 unit takes its own UTF-8 length: one, two, three and
// four bytes, and a surrogate without its partner is U+FFFD. Each text
// verifies over exactly those bytes and not over the text one byte shorter.
TEST_P(SoftKeySignatureTest, EveryKindOfUnitVerifiesOverItsUtf8Bytes) {
  const PkiCert& signer = pki_.notice(GetParam());
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  // The rows sit at the length limits: U+007F is the last one-byte character, U+0080 and U+07FF
  // bound the two-byte range, and U+0800 and U+FFFF bound the three-byte range. The unpaired
  // surrogates are a high one at the end, a low one at the start, a high one before a valid pair,
  // and a pair in reversed order, which gives U+FFFD twice. The literal before "b" is split
  // because b is a hex digit and would otherwise join the escape.
  const Case cases[] = {
      {u"a", "a"},
      {u"\u007F\u0080", "\x7F\xC2\x80"},
      {u"\u00E9\u07FF\u0800", "\xC3\xA9\xDF\xBF\xE0\xA0\x80"},
      {u"\u4E2D\uFFFD\uFFFF", "\xE4\xB8\xAD\xEF\xBF\xBD\xEF\xBF\xBF"},
      {u"x\U0001F600y\U0010FFFF", "x\xF0\x9F\x98\x80y\xF4\x8F\xBF\xBF"},
      {std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDE00)) + u"b", "\xEF\xBF\xBD" "b"},
      {std::u16string(u"\xD83D\xD83D\xDE00", 3), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {std::u16string(u"\xDE00\xD83D", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Verifies(signer.Base64(), c.wide, signer.Sign(c.utf8))) << c.utf8;
    // Dropping the first byte gives data that the text must not match. For "a" this is a signature
    // over nothing.
    EXPECT_FALSE(Verifies(signer.Base64(), c.wide, signer.Sign(c.utf8.substr(1)))) << c.utf8;
  }
}

// All three kinds are listed unconditionally, and SetUp skips SM2 where it isn't available. The
// last argument replaces the index in the test name, so each result shows its key kind.
INSTANTIATE_TEST_SUITE_P(Keys, SoftKeySignatureTest,
                         ::testing::Values(KeyKind::kRsa, KeyKind::kEc, KeyKind::kSm2),
                         [](const ::testing::TestParamInfo<KeyKind>& info) {
                           return std::string(wendle::test::KeyKindName(info.param));
                         });

TEST_F(SoftKeyTest, SignatureOfAnotherKindDoesNotVerify) {
  const PkiCert& rsa = pki_.adapter(KeyKind::kRsa);
  const PkiCert& ec = pki_.adapter(KeyKind::kEc);
  Component component;
  // Both signer and data are valid on their own, and only the key types differ. That mismatch has
  // to end in false with TC_S_OK and not in a failed call.
  CallResult crossed =
      component.Call("SOF_VerifySignedData", {rsa.Base64(), std::string("x"), ec.Sign("x")});
  EXPECT_EQ(crossed.hr, TC_S_OK);
  EXPECT_EQ(crossed.flag, TC_VARIANT_FALSE);
}

// --- Validation -------------------------------------------------------------

struct ValidateCase {
  const char* name;
  std::string cert;
  int32_t code;
};

TEST_F(SoftKeyTest, ValidateGivesOneCodePerOutcome) {
  PkiCa impostor("Wendle Test CA", KeyKind::kEc);  // same name, other key
  // This certificate is placed in the trust store although it has no CA rights. What it issues
  // must still be rejected, and with a code other than the one for an unknown issuer.
  CertOptions not_a_ca_options;
  not_a_ca_options.common_name = "Wendle Leaf Posing As CA";
  PkiCa not_a_ca(not_a_ca_options, /*as_ca=*/false);
  CertOptions expired_ca_options;
  expired_ca_options.common_name = "Wendle Expired CA";
  // The offsets are in seconds of 86400 per day: the validity began ten days ago and ended one day
  // ago. The certificate issued from this CA uses default options, so the expired result comes
  // from the issuer.
  expired_ca_options.not_before = -10 * 86400;
  expired_ca_options.not_after = -86400;
  PkiCa expired_ca(expired_ca_options, /*as_ca=*/true);
  // A CRL from the untrusted CA naming the user's serial must not count.
  CertOptions forged_options;
  PkiCert forged_subject = pki_.untrusted_ca().Issue(forged_options);

  // The unreadable certificate and CRL lie among the good files. The rows that expect OK and
  // REVOKED also prove that such files don't stop the others from being loaded.
  store_.Trust(pki_.ca().cert())
      .Trust(not_a_ca.cert(), "leaf")
      .Trust(expired_ca.cert(), "expired-ca")
      .AddCrl(pki_.crl_pem())
      .AddCrl(pki_.untrusted_ca().CrlPem({forged_subject}), "forged")
      .WriteRaw("trust/garbage.pem",
                "-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n")
      .WriteRaw("trust/garbage.crl.pem", "nothing");

  std::string truncated = pki_.user().Base64();
  // Dividing by 4 and multiplying again rounds down to a whole number of base64 groups: a length
  // of 1004 gives 502 and then 500. The text still decodes, so the damage lies in the DER and not
  // in the encoding.
  truncated.resize(truncated.size() / 2 / 4 * 4);
  const std::vector<ValidateCase> cases = {
      {"good user", pki_.user().Base64(), TARVEL_SOFTKEY_CERT_OK},
      {"good adapter (RSA)", pki_.adapter().Base64(), TARVEL_SOFTKEY_CERT_OK},
      {"good as PEM", pki_.notice().Pem(), TARVEL_SOFTKEY_CERT_OK},
      {"the CA itself", pki_.ca().cert().Base64(), TARVEL_SOFTKEY_CERT_OK},
      {"expired", pki_.expired().Base64(), TARVEL_SOFTKEY_CERT_EXPIRED},
      {"not yet valid", pki_.not_yet_valid().Base64(), TARVEL_SOFTKEY_CERT_NOT_YET_VALID},
      {"issued by an expired CA", expired_ca.Issue({}).Base64(), TARVEL_SOFTKEY_CERT_EXPIRED},
      {"untrusted CA", pki_.untrusted().Base64(), TARVEL_SOFTKEY_CERT_UNTRUSTED},
      {"impostor CA of the same name", impostor.Issue({}).Base64(), TARVEL_SOFTKEY_CERT_UNTRUSTED},
      {"self-signed, not trusted", impostor.cert().Base64(), TARVEL_SOFTKEY_CERT_UNTRUSTED},
      {"revoked", pki_.revoked().Base64(), TARVEL_SOFTKEY_CERT_REVOKED},
      {"issued by a non-CA", not_a_ca.Issue({}).Base64(), TARVEL_SOFTKEY_CERT_VERIFY_ERROR},
      {"not base64", "-not base64-", TARVEL_SOFTKEY_CERT_MALFORMED},
      {"base64 of garbage", "AAECAwQF", TARVEL_SOFTKEY_CERT_MALFORMED},
      {"truncated DER", truncated, TARVEL_SOFTKEY_CERT_MALFORMED},
      {"empty", "", TARVEL_SOFTKEY_CERT_MALFORMED},
  };
  Component component;
  ASSERT_EQ(component.Call("SetUserConfig", {11, -1}).hr, TC_S_OK);
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    CallResult result = component.Call("SOF_ValidateCert", {c.cert});
    // The call succeeds even for malformed or empty text. The outcome is carried only by the
    // number, so a caller has to look at it.
    EXPECT_EQ(result.hr, TC_S_OK);
    EXPECT_EQ(result.vt, TC_VT_I4);
    EXPECT_EQ(result.number, c.code);
  }
}

TEST_F(SoftKeyTest, ValidateFollowsTheTrustStoreAsItIsNow) {
  // The same object is used for every step below. Its answers must follow files added after it was
  // created, unlike the store folder's location, which is fixed at creation.
  Component component;
  auto validate = [&](const PkiCert& cert) {
    return component.Call("SOF_ValidateCert", {cert.Base64()}).number;
  };
  EXPECT_EQ(validate(pki_.user()), TARVEL_SOFTKEY_CERT_UNTRUSTED);  // empty trust store
  EXPECT_EQ(validate(pki_.revoked()), TARVEL_SOFTKEY_CERT_UNTRUSTED);

  store_.Trust(pki_.ca().cert());
  EXPECT_EQ(validate(pki_.user()), TARVEL_SOFTKEY_CERT_OK);
  // A missing CRL is not an error: without one, a revoked certificate passes as good. Only the CRL
  // added next changes the answer.
  EXPECT_EQ(validate(pki_.revoked()), TARVEL_SOFTKEY_CERT_OK);  // no CRL yet

  store_.AddCrl(pki_.crl_pem());
  EXPECT_EQ(validate(pki_.revoked()), TARVEL_SOFTKEY_CERT_REVOKED);
  EXPECT_EQ(validate(pki_.user()), TARVEL_SOFTKEY_CERT_OK);
}

// Certificates and CRLs signed with SM2 carry the distinguishing identifier
// "1234567812345678" in their signatures.
TEST_F(SoftKeyTest, Sm2SignedCertificatesAndCrlsAreChecked) {
  if (!wendle::test::Sm2Available()) GTEST_SKIP() << "this OpenSSL offers no SM2";
  PkiCa sm2_ca("Wendle SM2 CA", KeyKind::kSm2);
  CertOptions sm2_user;
  sm2_user.key_kind = KeyKind::kSm2;
  PkiCert good = sm2_ca.Issue(sm2_user);
  PkiCert revoked = sm2_ca.Issue(sm2_user);
  // A second CA with the same name but its own key. The issuer name matches a trusted certificate,
  // so only checking the SM2 signature can tell the two apart.
  PkiCert impostor = PkiCa("Wendle SM2 CA", KeyKind::kSm2).Issue(sm2_user);
  store_.Trust(pki_.ca().cert())
      .Trust(sm2_ca.cert(), "sm2")
      .AddCrl(sm2_ca.CrlPem({revoked}), "sm2");
  Component component;
  auto validate = [&](const PkiCert& cert) {
    return component.Call("SOF_ValidateCert", {cert.Base64()}).number;
  };
  // Covers an SM2 certificate from the shared test PKI, beside those issued by the SM2 CA below.
  EXPECT_EQ(validate(pki_.adapter(KeyKind::kSm2)), TARVEL_SOFTKEY_CERT_OK);
  EXPECT_EQ(validate(good), TARVEL_SOFTKEY_CERT_OK);
  EXPECT_EQ(validate(revoked), TARVEL_SOFTKEY_CERT_REVOKED);
  EXPECT_EQ(validate(impostor), TARVEL_SOFTKEY_CERT_UNTRUSTED);
}

// --- Hash -------------------------------------------------------------------

TEST_F(SoftKeyTest, HashIsLowercaseSha256OfTheDecodedBytes) {
  Component component;
  const std::string cert = pki_.adapter().Base64();
  const std::string expected = wendle::test::Sha256Hex(pki_.adapter().Der());
  std::string lines;
  for (size_t i = 0; i < cert.size(); i += 76) lines += cert.substr(i, 76) + "\n";

  // The first text is repeated at the end to show that hashing leaves nothing behind in the object
  // that would alter a later result.
  for (const std::string& text : {cert, lines, cert}) {
    CallResult hash = component.Call("SOF_HashData", {2, text});
    ASSERT_EQ(hash.hr, TC_S_OK);
    EXPECT_EQ(hash.text, expected);
  }
  EXPECT_EQ(expected.size(), 64u);
  EXPECT_EQ(expected.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Fixed digests are used here besides the helper's, so a mistake shared by the helper and the
  // component would not go unnoticed.
  EXPECT_EQ(component.Call("SOF_HashData", {2, std::string("")}).text,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(component.Call("SOF_HashData", {2, std::string("YWJj")}).text,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Of the algorithm numbers tried in this test only 2 is accepted, so its neighbours on both
  // sides must be refused even with valid text.
  for (int32_t algorithm : {0, 1, 3, -1}) {
    EXPECT_EQ(component.Call("SOF_HashData", {algorithm, cert}).hr, TC_E_INVALIDARG) << algorithm;
  }
  // Each text breaks base64 differently: a lone character carries only 6 bits and can't form a
  // byte, "=" stands in the middle, a full group is followed by surplus padding, or a foreign
  // character appears.
  for (const char* bad : {"Y", "YW=j", "YWJj=", "YW Jj!", "YWJj===="}) {
    EXPECT_EQ(component.Call("SOF_HashData", {2, std::string(bad)}).hr, TC_E_INVALIDARG) << bad;
  }
}

// --- Bad calls --------------------------------------------------------------

struct SignatureShape {
  const char* method;
  std::vector<Arg> good;  // well-typed arguments
};

TEST_F(SoftKeyTest, WrongCountsAndTypesAreRefused) {
  store_.AddStandardUser(pki_);
  const std::string cert = pki_.user().Base64();
  const std::vector<SignatureShape> shapes = {
      {"SOF_GetUserList", {}},
      {"GetDeviceInfo", {std::string("UKEY01"), 116}},
      {"SOF_ExportUserCert", {std::string("SK/UKEY01/user")}},
      {"SOF_GetCertInfoByOid", {cert, std::string("1.2.86.11.7.1.8")}},
      {"SOF_GetCertEntity", {cert}},
      {"SOF_VerifySignedData", {cert, std::string("x"), std::string("AAAA")}},
      {"SetUserConfig", {11, -1}},
      {"SOF_ValidateCert", {cert}},
      {"SOF_HashData", {2, cert}},
  };
  Component component;
  for (const SignatureShape& shape : shapes) {
    SCOPED_TRACE(shape.method);
    // The unchanged arguments have to succeed first. Otherwise the refusals below could come from
    // a bad value and not from the count or type.
    EXPECT_EQ(component.Call(shape.method, shape.good).hr, TC_S_OK);

    std::vector<Arg> more = shape.good;
    // The additional argument goes at the end and leaves the others valid, so only the count is
    // wrong.
    more.push_back(std::string("extra"));
    EXPECT_EQ(component.Call(shape.method, more).hr, TC_E_BADPARAMCOUNT);
    if (!shape.good.empty()) {
      std::vector<Arg> fewer(shape.good.begin(), shape.good.end() - 1);
      EXPECT_EQ(component.Call(shape.method, fewer).hr, TC_E_BADPARAMCOUNT);
    }
    // Each argument in turn given the other kind, or a boolean.
    for (size_t i = 0; i < shape.good.size(); ++i) {
      // Starts from a fresh copy for each position, so exactly one argument is wrong at a time.
      // For GetDeviceInfo this gives {1, 116} and then {"UKEY01", "1"}. The text "1" must not be
      // converted to a number, and a boolean is refused in place of either kind.
      std::vector<Arg> swapped = shape.good;
      bool is_text = std::holds_alternative<std::string>(swapped[i]);
      swapped[i] = is_text ? Arg(int32_t{1}) : Arg(std::string("1"));
      EXPECT_EQ(component.Call(shape.method, swapped).hr, TC_E_TYPEMISMATCH) << i;
      swapped[i] = Bool{true};
      EXPECT_EQ(component.Call(shape.method, swapped).hr, TC_E_TYPEMISMATCH) << i;
    }
  }
}

// Reinterprets a UTF-16 literal without copying it. The pointer stays usable because string
// literals live as long as the program.
const TcChar* Units(const char16_t* text) { return reinterpret_cast<const TcChar*>(text); }

TEST_F(SoftKeyTest, NamesAndNumbersOutsideTheTable) {
  Component component;
  // This pointer is borrowed from the component, so the test must neither release it nor use it
  // after the component is gone.
  TcDispatch* object = component.get();
  ASSERT_NE(object, nullptr);
  int32_t dispid = 0;
  EXPECT_EQ(component.Call("SOF_NoSuchMethod").hr, TC_E_UNKNOWNNAME);
  EXPECT_EQ(component.Call("").hr, TC_E_UNKNOWNNAME);
  EXPECT_EQ(component.Call("SOF_GetUserListX").hr, TC_E_UNKNOWNNAME);
  EXPECT_EQ(component.Call("sof_getuserlist").hr, TC_S_OK);  // dispatch names ignore case
  EXPECT_EQ(object->vtbl->GetIDsOfNames(object, nullptr, &dispid), TC_E_INVALIDARG);
  // These numbers go straight to Invoke without a name lookup, which a caller can do as well, so
  // Invoke has to check the range itself.
  for (int32_t bad : {0, -1, 10, 1000}) {
    EXPECT_TRUE(TC_FAILED(component.Invoke(bad, {}).hr)) << bad;
  }

  // Arguments missing although counted, and no result wanted at all.
  ASSERT_EQ(object->vtbl->GetIDsOfNames(object, Units(u"SOF_GetCertEntity"), &dispid), TC_S_OK);
  // The count promises one argument but the array is null. The call must be refused before the
  // array is read.
  EXPECT_EQ(object->vtbl->Invoke(object, dispid, nullptr, 1, nullptr), TC_E_INVALIDARG);
  TcVariant arg;
  arg.vt = TC_VT_BSTR;
  arg.u.bstrVal = TcSysAllocString(Units(u"AAAA"));
  EXPECT_EQ(object->vtbl->Invoke(object, dispid, &arg, 1, nullptr), TC_E_INVALIDARG);
  TcVariantClear(&arg);
  ASSERT_EQ(object->vtbl->GetIDsOfNames(object, Units(u"SOF_HashData"), &dispid), TC_S_OK);
  TcVariant args[2];
  // Arguments are stored last one first: args[0] is the text and args[1] the algorithm, although
  // the call reads as algorithm 2 followed by the text.
  args[0].vt = TC_VT_BSTR;
  args[0].u.bstrVal = TcSysAllocString(Units(u"YWJj"));
  args[1].vt = TC_VT_I4;
  args[1].u.lVal = 2;
  // With a null result pointer the call must still succeed, and the answer is simply dropped.
  EXPECT_EQ(object->vtbl->Invoke(object, dispid, args, 2, nullptr), TC_S_OK);
  // Only args[0] holds an allocated string. The integer in args[1] owns nothing and needs no
  // clearing.
  TcVariantClear(&args[0]);
}

TEST_F(SoftKeyTest, NullStringsAreEmptyTexts) {
  Component component;
  // A null string has to behave like a text of length zero: it hashes as no bytes here, and below
  // it is refused as a device name, just like the empty name in the device table.
  CallResult hash = component.Call("SOF_HashData", {2, NullText{}});
  EXPECT_EQ(hash.hr, TC_S_OK);
  EXPECT_EQ(hash.text, wendle::test::Sha256Hex(""));
  EXPECT_EQ(component.Call("SOF_ValidateCert", {NullText{}}).number, TARVEL_SOFTKEY_CERT_MALFORMED);
  EXPECT_EQ(component.Call("SOF_VerifySignedData", {NullText{}, NullText{}, NullText{}}).flag,
            TC_VARIANT_FALSE);
  EXPECT_EQ(component.Call("GetDeviceInfo", {NullText{}, 116}).hr, TC_E_INVALIDARG);
}

// Every prefix of a real certificate, and the same bytes with one bit
// flipped, through each certificate method: failures or "bad", never a crash
// and never a good answer.
TEST_F(SoftKeyTest, DamagedCertificatesNeverCountAsGood) {
  // The issuer is trusted, so the undamaged certificate has a trusted chain and a rejection below
  // can be put down to the damage.
  store_.Trust(pki_.ca().cert());
  const PkiCert& signer = pki_.adapter(KeyKind::kEc);
  const std::string der = signer.Der();
  const std::string signature = signer.Sign("data");
  Component component;
  std::vector<std::string> damaged;
  // Samples prefixes in steps of 7, starting with the empty one. The bound is strict, so the
  // complete certificate is never among the damaged ones.
  for (size_t length = 0; length < der.size(); length += 7)
    damaged.push_back(der.substr(0, length));
  for (size_t i = 0; i < der.size(); i += 13) {
    std::string flipped = der;
    // Flips a single bit, so the length stays the same. The leading byte 0x30 of the certificate,
    // for example, becomes 0x70.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x40);
    damaged.push_back(flipped);
  }
  for (const std::string& bytes : damaged) {
    // The damage is done before encoding, so the base64 itself is well formed and the damaged
    // bytes reach the certificate parser.
    std::string text = wendle::test::Base64(bytes);
    CallResult verify =
        component.Call("SOF_VerifySignedData", {text, std::string("data"), signature});
    ASSERT_EQ(verify.hr, TC_S_OK);
    // A flipped bit may land in a field that changes nothing about the key;
    // the signature may then still verify, but the certificate never validates.
    CallResult validate = component.Call("SOF_ValidateCert", {text});
    ASSERT_EQ(validate.hr, TC_S_OK);
    EXPECT_NE(validate.number, TARVEL_SOFTKEY_CERT_OK) << "damaged at size " << bytes.size();
    // The results of these three calls are ignored: what they give depends on where the damage
    // landed, and here they only have to return.
    component.Call("SOF_GetCertEntity", {text});
    component.Call("SOF_GetCertInfoByOid", {text, std::string("1.2.86.11.7.1.8")});
    component.Call("SOF_HashData", {2, text});
  }
}

}  // namespace
