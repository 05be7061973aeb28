// Certificates, keys and signatures for the reference server (OpenSSL).
#ifndef WENDLE_TOOLS_NOTICE_SERVER_SIGNING_H_
#define WENDLE_TOOLS_NOTICE_SERVER_SIGNING_H_

#include <string>

namespace notice_server {

// The PEM certificate at |path| as base64 of its DER, one line. Empty on failure.
std::string CertificateBase64(const std::string& path, std::string* error);

// A signature over |data| by the PEM private key at |key_path|, base64:
// RSA PKCS #1 v1.5 or ECDSA, both with SHA-256. Empty on failure.
std::string SignBase64(const std::string& key_path, const std::string& data, std::string* error);

// The certificate's hash as the certificate component computes it for
// "CertHash": SHA-256 of the DER bytes, lowercase hex.
std::string CertificateHash(const std::string& base64_der);

}  // namespace notice_server

#endif  // WENDLE_TOOLS_NOTICE_SERVER_SIGNING_H_
