// Certificate work of the software certificate component on Linux, over
// OpenSSL 3: DER parsing, extension and subject texts, signature
// verification, validation against the key store's trust store, and key and
// certificate generation for softkey-tool. The component's methods reach it
// through cert_crypto.h, which also reads the certificate texts.
#ifndef TARVEL_SOFTKEY_CERT_OPS_H_
#define TARVEL_SOFTKEY_CERT_OPS_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::softkey {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct X509CrlFree {
  void operator()(X509_CRL* x) const { X509_CRL_free(x); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;
using X509CrlPtr = std::unique_ptr<X509_CRL, X509CrlFree>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

struct Crl {
  X509CrlPtr crl;
  std::string der;  // as read, for checking its signature over its own bytes
};

// The certificate |der| holds, with no bytes after it; null otherwise.
CertPtr CertificateFromDer(std::string_view der);
// The CRL |der| holds; nullopt when it is none.
std::optional<Crl> CrlFromDer(std::string der);

// The certificate's DER, or its PEM text; empty on failure.
std::string CertificateDer(X509* cert);
std::string CertificatePem(X509* cert);

// The first commonName of the subject as UTF-8; empty when there is none.
std::string SubjectCommonName(X509* cert);

// The text of the extension |oid| (dotted text, or an OpenSSL short name).
// Gives nullopt when |oid| is not an object identifier; an empty text when the
// certificate has no such extension. The content of the extension becomes:
//   - a DER string (UTF8String, IA5String, PrintableString, BMPString,
//     T61String, VisibleString, NumericString, UniversalString): its text;
//   - a DER INTEGER, BOOLEAN or OBJECT IDENTIFIER: decimal, "TRUE"/"FALSE",
//     dotted text;
//   - an extension OpenSSL knows (basicConstraints, keyUsage, ...): its
//     printed form, lines joined with "; ";
//   - bytes that are plain UTF-8 text without control characters: that text;
//   - anything else: lowercase hex of the content bytes.
std::optional<std::string> ExtensionText(X509* cert, std::string_view oid);

// True when |signature| is a good signature over |data| by the certificate's
// key: RSA PKCS#1 v1.5 with SHA-256, ECDSA with SHA-256 (DER signature), or
// SM2 with SM3 and the distinguishing identifier "1234567812345678".
bool VerifySignature(X509* cert, std::string_view data, std::string_view signature);

// Validation of |cert| at the current time against |anchors| (each one a
// trust anchor, CA or not; intermediate CAs must be among them) and |crls|.
// Gives a TARVEL_SOFTKEY_CERT_* code. Certificates and CRLs signed with SM2
// are checked with the distinguishing identifier "1234567812345678".
int ValidateCertificate(X509* cert, const std::vector<CertPtr>& anchors,
                        const std::vector<Crl>& crls);

// SHA-256 of |bytes| into |digest| (32 bytes); false when OpenSSL fails.
bool Sha256(std::string_view bytes, std::string* digest);

// Key and certificate generation (softkey-tool).
enum class KeyType { kRsa, kEc, kSm2 };
std::optional<KeyType> KeyTypeFromName(std::string_view name);  // "rsa", "ec", "sm2"
PKeyPtr GenerateKey(KeyType type);
PKeyPtr ParsePrivateKeyPem(std::string_view pem);
std::string PrivateKeyPem(EVP_PKEY* key);

struct CertRequest {
  std::string common_name;
  std::optional<std::string> unique_id;  // value of 1.2.86.11.7.1.8 (UTF8String)
  bool is_ca = false;
  int64_t not_before_offset = -3600;       // seconds from now
  int64_t not_after_offset = 365 * 86400;  // seconds from now
};
// A certificate for |subject_key|, signed by |issuer_key| with |issuer| as its
// issuer, or self-issued when |issuer| is null. Null on failure.
CertPtr IssueCertificate(const CertRequest& request, EVP_PKEY* subject_key, X509* issuer,
                         EVP_PKEY* issuer_key);
// True when |key| is the private key of |cert|.
bool KeyMatchesCertificate(X509* cert, EVP_PKEY* key);

// The extension that carries a certificate's unique identifier.
inline constexpr const char* kUniqueIdOid = "1.2.86.11.7.1.8";

}  // namespace tarvel::softkey

#endif  // TARVEL_SOFTKEY_CERT_OPS_H_
