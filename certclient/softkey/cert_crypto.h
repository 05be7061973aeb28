// The certificate work the component's methods call, under one set of names
// on both platforms. The platform's crypto header defines, in
// tarvel::softkey and with the contracts its comments state:
//
//   CertPtr                  an owned, parsed certificate (.get() gives the
//                            platform's handle, which the calls below take)
//   Crl                      a parsed CRL
//   CertificateFromDer       the one certificate a DER text holds, or null
//   CrlFromDer               the CRL a DER text holds, or nullopt
//   CertificateDer, SubjectCommonName, ExtensionText, VerifySignature,
//   ValidateCertificate, Sha256
//
// The certificate texts (base64 DER or PEM) are read here, once for both
// platforms (cert_text.cpp).
#ifndef TARVEL_SOFTKEY_CERT_CRYPTO_H_
#define TARVEL_SOFTKEY_CERT_CRYPTO_H_

// The one platform selection of the component's shared code: the OpenSSL
// implementation lives beside this header, so the build's include folders
// cannot choose between the two headers by name.
#if defined(_WIN32)
#include "crypto_win32.h"  // crypt32 and CNG (certclient/softkey_win32)
#else
#include "cert_ops.h"  // OpenSSL 3
#endif

#include <string_view>
#include <vector>

namespace tarvel::softkey {

// A certificate as the library hands it over: base64 of the DER, white space
// allowed. PEM text is accepted too (its first certificate). Null when it is
// neither.
CertPtr ParseCertificateText(std::string_view text);
// Every certificate (or CRL) in a PEM text; unreadable blocks are skipped.
std::vector<CertPtr> ParsePemCertificates(std::string_view pem);
std::vector<Crl> ParsePemCrls(std::string_view pem);

}  // namespace tarvel::softkey

#endif  // TARVEL_SOFTKEY_CERT_CRYPTO_H_
