// A test PKI made at test time: keys, a CA, user, adapter and notice-server
// certificates, broken certificates for the failure paths, signatures as the
// servers send them, and key store folders for the software certificate
// component (the layout of certclient/softkey/README.md).
//
// Typical end-to-end setup:
//
//   wendle::test::TestPki& pki = wendle::test::TestPki::Get();
//   wendle::test::SoftKeyStore store(tmp + "/softkey");
//   store.AddStandardUser(pki);            // device UKEY01, key id "KEY-0001"
//   setenv("WENDLE_SOFTKEY_DIR", store.dir().c_str(), 1);
//   std::string cert = pki.adapter().Base64();     // for quillane.ini
//   std::string sig = pki.adapter().Sign(plain);   // signValue of a reply
//
// A helper that cannot do its work throws std::runtime_error; gtest reports
// it as a failure of the test that called it.
#ifndef WENDLE_TESTS_SUPPORT_TEST_PKI_H_
#define WENDLE_TESTS_SUPPORT_TEST_PKI_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendle::test {

// The extension that carries a certificate's unique identifier.
inline constexpr const char kUniqueIdOid[] = "1.2.86.11.7.1.8";

// The standard user of TestPki and SoftKeyStore::AddStandardUser.
inline constexpr const char kStandardDevice[] = "UKEY01";
inline constexpr const char kStandardKeyId[] = "KEY-0001";
inline constexpr const char kStandardCertName[] = "user";
inline constexpr const char kStandardUserName[] = "Wendle Test User";
inline constexpr const char kStandardUniqueId[] = "WENDLE-UID-0001";

enum class KeyKind { kRsa, kEc, kSm2 };

// True when the installed OpenSSL offers SM2 keys and SM3. Tests of SM2
// skip themselves when it does not (GTEST_SKIP()).
bool Sm2Available();
const char* KeyKindName(KeyKind kind);  // "RSA", "EC", "SM2"
// For gtest's messages and parameter names.
void PrintTo(KeyKind kind, std::ostream* out);

std::string Base64(std::string_view bytes);     // standard alphabet, one line
std::string Sha256Hex(std::string_view bytes);  // lowercase
// Decodes base64 (white space ignored); throws on bad input.
std::string Base64Decode(std::string_view text);

// A private key. Copies share the key.
class PkiKey {
 public:
  // A new key: RSA 2048, EC P-256 or SM2.
  static PkiKey Generate(KeyKind kind);
  // A key kept for the whole process, one per (kind, slot): cheap RSA keys
  // for tests that need several distinct ones.
  static PkiKey Shared(KeyKind kind, int slot = 0);

  KeyKind kind() const { return kind_; }
  EVP_PKEY* get() const { return key_.get(); }

  // The signature over |data| as a server sends it, base64: RSA PKCS#1 v1.5
  // with SHA-256, ECDSA with SHA-256 (DER), SM2 with SM3 and the identifier
  // "1234567812345678".
  std::string Sign(std::string_view data) const;
  std::string SignRaw(std::string_view data) const;  // the same, not encoded
  std::string PrivateKeyPem() const;                 // PKCS#8, unencrypted

 private:
  PkiKey(KeyKind kind, std::shared_ptr<EVP_PKEY> key) : kind_(kind), key_(std::move(key)) {}
  KeyKind kind_ = KeyKind::kEc;
  std::shared_ptr<EVP_PKEY> key_;
};

// A certificate with its private key. Copies share both.
class PkiCert {
 public:
  X509* get() const { return cert_.get(); }
  const PkiKey& key() const { return key_; }

  std::string Der() const;
  std::string Base64() const;     // base64 of the DER, one line: what servers carry
  std::string Sha256Hex() const;  // of the DER, lowercase: the "CertHash" of requests
  std::string Pem() const;
  std::string CommonName() const;
  // The certificate's key signs |data| (PkiKey::Sign).
  std::string Sign(std::string_view data) const { return key_.Sign(data); }

 private:
  friend class PkiCa;
  PkiCert(std::shared_ptr<X509> cert, PkiKey key) : cert_(std::move(cert)), key_(std::move(key)) {}
  std::shared_ptr<X509> cert_;
  PkiKey key_;
};

struct CertOptions {
  // The subject's commonName; no commonName when empty.
  std::string common_name = kStandardUserName;
  // The value of extension 1.2.86.11.7.1.8 as a UTF8String; none when unset.
  std::optional<std::string> unique_id;
  // More extensions, each (dotted oid, content bytes) taken as they are, so
  // a test can put any encoding into an extension.
  std::vector<std::pair<std::string, std::string>> extensions;
  // The subject key: |key| when given, else a new key of |key_kind|.
  KeyKind key_kind = KeyKind::kEc;
  std::optional<PkiKey> key;
  // Validity, in seconds from now.
  int64_t not_before = -3600;
  int64_t not_after = 30 * 86400;
  bool is_ca = false;
};

// A certificate authority: a self-signed CA certificate and its key.
class PkiCa {
 public:
  explicit PkiCa(std::string common_name = "Wendle Test CA", KeyKind kind = KeyKind::kEc);
  // A CA whose own certificate is made from |options| (is_ca is forced on
  // unless |as_ca| is false: a "CA" that is not one, to test that case).
  PkiCa(const CertOptions& options, bool as_ca);

  const PkiCert& cert() const { return cert_; }
  PkiCert Issue(const CertOptions& options) const;
  // A CRL signed by this CA that lists |revoked| (next update in a week).
  std::string CrlPem(const std::vector<PkiCert>& revoked) const;

 private:
  PkiCert cert_;
};

// The shared set of certificates, made on first use and kept per process.
// The accessors are safe to call from several threads.
class TestPki {
 public:
  static TestPki& Get();

  const PkiCa& ca();            // the trusted CA, "Wendle Test CA" (EC)
  const PkiCa& untrusted_ca();  // "Wendle Untrusted CA", never in a trust store

  // kStandardUserName with unique id kStandardUniqueId, issued by ca().
  const PkiCert& user();
  // kStandardUserName without the extension.
  const PkiCert& user_without_id();
  // kStandardUserName with unique id "WENDLE-UID-0002", issued by ca().
  const PkiCert& second_user();
  // Signers of the adapter's and the notice server's replies, issued by ca():
  // "Wendle Test Adapter" and "Wendle Test Notice Server"; RSA by default.
  const PkiCert& adapter(KeyKind kind = KeyKind::kRsa);
  const PkiCert& notice(KeyKind kind = KeyKind::kRsa);
  // The adapter's name with a key of its own (RSA): by ca(), its renewed
  // certificate; by untrusted_ca(), one the key store does not trust.
  const PkiCert& renewed_adapter();
  const PkiCert& untrusted_adapter();
  // Failure cases, all issued by ca() unless named otherwise.
  const PkiCert& expired();        // expired yesterday
  const PkiCert& not_yet_valid();  // valid from tomorrow
  const PkiCert& untrusted();      // issued by untrusted_ca()
  const PkiCert& revoked();        // listed by crl_pem()
  std::string crl_pem();           // ca()'s CRL listing revoked()

 private:
  TestPki() = default;
  // The certificate stored under |key|, made by |make| the first time.
  const PkiCert& Cached(const std::string& key, const std::function<PkiCert()>& make);

  std::recursive_mutex mu_;
  std::unique_ptr<PkiCa> ca_;
  std::unique_ptr<PkiCa> untrusted_ca_;
  std::map<std::string, std::unique_ptr<PkiCert>> certs_;
};

// Writes a key store folder for the software certificate component. Every
// call writes its files at once; the folder (and its parents) is created.
class SoftKeyStore {
 public:
  explicit SoftKeyStore(std::string dir);

  const std::string& dir() const { return dir_; }
  // "SK/<device>/<name>", the identifier SOF_GetUserList gives.
  static std::string CertId(std::string_view device, std::string_view name);

  SoftKeyStore& AddDevice(std::string_view device, std::string_view key_id);
  // The certificate (and its private key unless |with_key| is false).
  SoftKeyStore& AddUserCert(std::string_view device, std::string_view name, const PkiCert& cert,
                            bool with_key = true);
  // Adds a CA certificate to the trust store as trust/<name>.pem.
  SoftKeyStore& Trust(const PkiCert& ca_cert, std::string_view name = "ca");
  // Adds a CRL as trust/<name>.crl.pem.
  SoftKeyStore& AddCrl(std::string_view crl_pem, std::string_view name = "ca");
  // Writes any file below the store (for malformed-file cases).
  SoftKeyStore& WriteRaw(std::string_view relative_path, std::string_view content);

  // Device kStandardDevice with key id kStandardKeyId, pki.user() as
  // kStandardCertName, pki.ca() trusted.
  SoftKeyStore& AddStandardUser(TestPki& pki);

 private:
  std::string dir_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_TEST_PKI_H_
