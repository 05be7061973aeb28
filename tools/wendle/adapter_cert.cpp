#include "adapter_cert.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

namespace wendle_tool {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64, blanks passed over and padding optional, as the
// software component reads it. False for anything else.
bool DecodeBase64(const std::string& text, std::string* bytes) {
  bytes->clear();
  unsigned accumulator = 0;
  size_t symbols = 0, padding = 0;
  for (char c : text) {
    if (IsBlank(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int value = Base64Value(c);
    if (value < 0 || padding > 0) return false;
    accumulator = (accumulator << 6) | static_cast<unsigned>(value);
    if (++symbols % 4 == 0) {
      bytes->push_back(static_cast<char>((accumulator >> 16) & 0xFF));
      bytes->push_back(static_cast<char>((accumulator >> 8) & 0xFF));
      bytes->push_back(static_cast<char>(accumulator & 0xFF));
      accumulator = 0;
    }
  }
  size_t tail = symbols % 4;
  if (tail == 1 || (padding > 0 && (tail == 0 || tail + padding != 4))) return false;
  if (tail == 2) bytes->push_back(static_cast<char>((accumulator >> 4) & 0xFF));
  if (tail == 3) {
    bytes->push_back(static_cast<char>((accumulator >> 10) & 0xFF));
    bytes->push_back(static_cast<char>((accumulator >> 2) & 0xFF));
  }
  return true;
}

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr ParseDer(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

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
  if (!DecodeBase64(value, &der)) {
    return "it is not base64: it must be the certificate's DER in base64 on one line";
  }
  if (!ParseDer(der)) {
    return "it is base64, but not of a DER certificate: it must be the certificate's DER in "
           "base64 on one line";
  }
  return {};
}

CertFacts ReadCertFacts(const std::string& text) {
  CertFacts facts;
  std::string der;
  if (!DecodeBase64(text, &der)) return facts;
  X509Ptr cert = ParseDer(der);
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
