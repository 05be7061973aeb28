// The test PKI of the Windows tests: files made with OpenSSL on the build
// machine by fixtures/make_test_pki.sh (certificates, a CRL, a key store
// folder, OpenSSL's signatures over a fixed text, the signers' RSA keys).
// Replies that name their server's port are signed here, with CNG, by those
// keys; everything a test verifies was made by OpenSSL or the test's signer,
// never by the component under test.
//
//   wendle::test::PkiFile adapter("adapter");
//   std::string cert = adapter.Base64();        // for quillane.ini
//   std::string sig = adapter.Sign(plain);      // signValue of a reply
#ifndef WENDLE_TESTS_WIN32_SUPPORT_TEST_PKI_FILES_H_
#define WENDLE_TESTS_WIN32_SUPPORT_TEST_PKI_FILES_H_

#include <string>
#include <string_view>

namespace wendle::test {

// The standard user of the key store folder.
inline constexpr char kStandardDevice[] = "UKEY01";
inline constexpr char kStandardKeyId[] = "KEY-0001";
inline constexpr char kStandardCertName[] = "user";
inline constexpr char kStandardUserName[] = "Wendle Test User";
inline constexpr char kStandardUniqueId[] = "WENDLE-UID-0001";
inline constexpr char kUniqueIdOid[] = "1.2.86.11.7.1.8";

// The folder of the test PKI's files.
std::string PkiDir();
// A file of it, whole; throws when it cannot be read.
std::string PkiFileText(const std::string& file);

// A certificate of the test PKI by its base name ("adapter", "user", ...).
class PkiFile {
 public:
  explicit PkiFile(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  std::string Base64() const;     // base64 of the DER, one line
  std::string Pem() const;
  std::string Sha256Hex() const;  // of the DER, lowercase, as OpenSSL made it
  // RSA PKCS#1 v1.5 with SHA-256 over |data| by the certificate's key, base64
  // (signers only: adapter, notice, renewed_adapter, untrusted_adapter).
  std::string Sign(std::string_view data) const;

 private:
  std::string name_;
};

// A certificate of the test PKI in the role the end-to-end tests give it,
// under the name the Linux tests' PkiCert has (test_pki.h), so that one
// source of those tests serves both systems.
using PkiCert = PkiFile;

// The test PKI's certificates by role, as the Linux tests' TestPki names
// them (see make_test_pki.sh for each).
class TestPki {
 public:
  static TestPki& Get();

  PkiCert user() const { return PkiCert("user"); }
  // kStandardUserName with unique id "WENDLE-UID-0002".
  PkiCert second_user() const { return PkiCert("user2"); }
  PkiCert user_without_id() const { return PkiCert("user_without_id"); }
  PkiCert adapter() const { return PkiCert("adapter"); }
  PkiCert notice() const { return PkiCert("notice"); }
  PkiCert renewed_adapter() const { return PkiCert("renewed_adapter"); }
  PkiCert untrusted_adapter() const { return PkiCert("untrusted_adapter"); }

 private:
  TestPki() = default;
};

// Standard base64, one line (the tests' own encoder).
std::string EncodeBase64(std::string_view bytes);

}  // namespace wendle::test

#endif  // WENDLE_TESTS_WIN32_SUPPORT_TEST_PKI_FILES_H_
