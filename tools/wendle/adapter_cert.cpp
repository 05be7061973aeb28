#include "adapter_cert.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <ctime>

#include "cert_crypto.h"
#include "text.h"

namespace wendle_tool {
namespace {

using tarvel::softkey::Base64Decode;
using tarvel::softkey::CertificateFromDer;
using tarvel::softkey::CertPtr;

std::string NameText(const X509_NAME* name) {
  if (name == nullptr) return {};
  char buffer[256];
  if (X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), NID_commonName, buffer,
                                sizeof(buffer)) > 0) {
    return buffer;
  }
  char* line = X509_NAME_oneline(name, nullptr, 0);
  std::string text = line != nullptr ? line : "";
  OPENSSL_free(line);
  return text;
}

std::string TimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return "(an unreadable date)";
  char buffer[64];
  std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buffer;
}

}  // namespace

std::string AdapterCertProblem(const std::string& value) {
  if (value.empty()) return {};
  if (value.find("-----BEGIN") != std::string::npos) {
    return "it holds PEM text, but must be the certificate's DER in base64 on one line, "
           "without the BEGIN and END lines";
  }
  std::string der;
  if (!Base64Decode(value, &der)) {
    return "it is not base64: it must be the certificate's DER in base64 on one line";
  }
  if (!CertificateFromDer(der)) {
    return "it is base64, but not of a DER certificate: it must be the certificate's DER in "
           "base64 on one line";
  }
  return {};
}

CertFacts ReadCertFacts(const std::string& text) {
  CertFacts facts;
  std::string der;
  if (!Base64Decode(text, &der)) return facts;
  CertPtr cert = CertificateFromDer(der);
  if (!cert) return facts;
  facts.ok = true;
  facts.subject = NameText(X509_get_subject_name(cert.get()));
  facts.issuer = NameText(X509_get_issuer_name(cert.get()));
  facts.not_before = TimeText(X509_get0_notBefore(cert.get()));
  facts.not_after = TimeText(X509_get0_notAfter(cert.get()));
  facts.expired = X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0;
  facts.not_yet_valid = X509_cmp_current_time(X509_get0_notBefore(cert.get())) > 0;
  return facts;
}

}  // namespace wendle_tool
