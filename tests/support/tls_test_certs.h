// A throwaway certificate authority for TLS tests: it issues server
// certificates for the names a test asks for, and everything is written as
// PEM files (for HttpsTestServer and for a client's CA file). Keys are
// EC P-256, made fresh for every authority and certificate.
#ifndef WENDLE_TESTS_SUPPORT_TLS_TEST_CERTS_H_
#define WENDLE_TESTS_SUPPORT_TLS_TEST_CERTS_H_

#include <memory>
#include <string>

namespace wendle::test {

class TestTlsAuthority {
 public:
  // Makes the authority's key and self-signed CA certificate, valid from a
  // day ago for thirty days. Check valid() afterwards.
  explicit TestTlsAuthority(const std::string& common_name = "Wendle Test CA");
  ~TestTlsAuthority();
  TestTlsAuthority(const TestTlsAuthority&) = delete;
  TestTlsAuthority& operator=(const TestTlsAuthority&) = delete;

  bool valid() const;

  // Writes the CA certificate to |path| as PEM. Returns false on failure.
  bool WriteCaCert(const std::string& path) const;

  // Issues a server certificate (serverAuth) for |alt_names|, in the
  // configuration syntax of subjectAltName, e.g. "IP:127.0.0.1,DNS:localhost",
  // and writes it and its new private key (unencrypted PKCS#8) as PEM.
  // Returns false on failure.
  bool IssueServerCert(const std::string& alt_names, const std::string& cert_path,
                       const std::string& key_path) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_TLS_TEST_CERTS_H_
