// Certificate work of the software certificate component on Windows, over
// the system's own crypto: crypt32 for certificates and CRLs, CNG (bcrypt)
// for SHA-256 and for RSA PKCS#1 v1.5 and ECDSA verification. The names and
// results are those of the Linux component (certclient/softkey/cert_ops.h);
// the component's methods reach them through cert_crypto.h, which also reads
// the certificate texts. README.md says where the two platforms differ.
#ifndef TARVEL_SOFTKEY_WIN32_CRYPTO_WIN32_H_
#define TARVEL_SOFTKEY_WIN32_CRYPTO_WIN32_H_

#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::softkey {

struct CertFree {
  void operator()(PCCERT_CONTEXT cert) const { ::CertFreeCertificateContext(cert); }
};
struct CrlFree {
  void operator()(PCCRL_CONTEXT crl) const { ::CertFreeCRLContext(crl); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertFree>;
using CrlContextPtr = std::unique_ptr<const CRL_CONTEXT, CrlFree>;

struct Crl {
  CrlContextPtr context;
};

// The certificate |der| holds, one DER element and nothing after it; null
// otherwise.
CertPtr CertificateFromDer(std::string_view der);
// The CRL |der| holds; nullopt when it is none.
std::optional<Crl> CrlFromDer(std::string der);

// The certificate's DER as it was read.
std::string CertificateDer(PCCERT_CONTEXT cert);

// The first commonName of the subject as UTF-8; empty when there is none.
std::string SubjectCommonName(PCCERT_CONTEXT cert);

// The text of extension |oid| (dotted text); nullopt when |oid| is not an
// object identifier, empty when the certificate has no such extension.
std::optional<std::string> ExtensionText(PCCERT_CONTEXT cert, std::string_view oid);

// True when the base64 |signature| is good over |data| by the certificate's
// key: RSA PKCS#1 v1.5 with SHA-256, or ECDSA (P-256, P-384, P-521) with
// SHA-256 and a DER signature.
bool VerifySignature(PCCERT_CONTEXT cert, std::string_view data, std::string_view signature);

// Validation now against |anchors| (each a trust anchor) and |crls|: a
// TARVEL_SOFTKEY_CERT_* code.
int ValidateCertificate(PCCERT_CONTEXT cert, const std::vector<CertPtr>& anchors,
                        const std::vector<Crl>& crls);

// SHA-256 of |bytes| into |digest| (32 bytes); false when CNG fails.
bool Sha256(std::string_view bytes, std::string* digest);

}  // namespace tarvel::softkey

#endif  // TARVEL_SOFTKEY_WIN32_CRYPTO_WIN32_H_
