// The adapter's certificate as wendle reads it itself: the form of the
// AdapterServerCert setting, checked before a call, and the names and dates
// that explain why the certificate component did not accept it.
#ifndef WENDLE_TOOLS_WENDLE_ADAPTER_CERT_H_
#define WENDLE_TOOLS_WENDLE_ADAPTER_CERT_H_

#include <string>

namespace wendle_tool {

// What is wrong with |value| as the AdapterServerCert setting, which must be
// the certificate's DER in base64 on one line (blanks inside are passed
// over, as the component does): a sentence, or empty when the value is
// such a certificate. An empty value gives an empty text too (the library
// says that one itself).
std::string AdapterCertProblem(const std::string& value);

struct CertFacts {
  bool ok = false;             // false when |text| is no certificate
  std::string subject;         // the subject's common name (else the whole name)
  std::string issuer;          // the issuer's common name (else the whole name)
  std::string not_before;      // "YYYY-MM-DD HH:MM:SS UTC"
  std::string not_after;
  bool expired = false;        // the validity ended before now
  bool not_yet_valid = false;  // the validity begins after now
};

// The facts of a certificate given as base64 of its DER.
CertFacts ReadCertFacts(const std::string& text);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_ADAPTER_CERT_H_
