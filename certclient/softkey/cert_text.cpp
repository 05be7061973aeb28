// Certificate and CRL texts: PEM blocks and base64 are read here with the
// component's own base64 (text.h); the DER goes to the platform's parser.
#include "cert_crypto.h"
#include "text.h"

namespace tarvel::softkey {

namespace {

// DER bodies of the PEM blocks labelled |label|, in order.
std::vector<std::string> PemBlocks(std::string_view pem, std::string_view label) {
  std::vector<std::string> blocks;
  std::string begin = "-----BEGIN " + std::string(label) + "-----";
  std::string end = "-----END " + std::string(label) + "-----";
  size_t pos = 0;
  while ((pos = pem.find(begin, pos)) != std::string_view::npos) {
    size_t body = pos + begin.size();
    size_t stop = pem.find(end, body);
    if (stop == std::string_view::npos) break;
    std::string der;
    if (Base64Decode(pem.substr(body, stop - body), &der)) blocks.push_back(std::move(der));
    pos = stop + end.size();
  }
  return blocks;
}

}  // namespace

CertPtr ParseCertificateText(std::string_view text) {
  if (text.find("-----BEGIN") != std::string_view::npos) {
    std::vector<CertPtr> certs = ParsePemCertificates(text);
    return certs.empty() ? nullptr : std::move(certs.front());
  }
  std::string der;
  if (!Base64Decode(text, &der) || der.empty()) return nullptr;
  return CertificateFromDer(der);
}

std::vector<CertPtr> ParsePemCertificates(std::string_view pem) {
  std::vector<CertPtr> certs;
  for (const std::string& der : PemBlocks(pem, "CERTIFICATE")) {
    if (CertPtr cert = CertificateFromDer(der)) certs.push_back(std::move(cert));
  }
  return certs;
}

std::vector<Crl> ParsePemCrls(std::string_view pem) {
  std::vector<Crl> crls;
  for (std::string& der : PemBlocks(pem, "X509 CRL")) {
    if (std::optional<Crl> crl = CrlFromDer(std::move(der))) crls.push_back(std::move(*crl));
  }
  return crls;
}

}  // namespace tarvel::softkey
