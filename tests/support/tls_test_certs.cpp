#include "tls_test_certs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace wendle::test {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct NameDeleter {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
struct BignumDeleter {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using NamePtr = std::unique_ptr<X509_NAME, NameDeleter>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, ExtensionDeleter>;
using BignumPtr = std::unique_ptr<BIGNUM, BignumDeleter>;

constexpr long kOneDaySeconds = 24L * 60 * 60;

KeyPtr MakeKey() { return KeyPtr(EVP_EC_gen("P-256")); }

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

// A certificate for |key| named |common_name|, not yet signed and without
// extensions; |issuer| null makes it its own issuer.
CertPtr MakeCert(EVP_PKEY* key, const std::string& common_name, X509* issuer) {
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1) return nullptr;

  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) return nullptr;
  serial_bytes[0] &= 0x7F;  // positive
  BignumPtr serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return nullptr;
  }
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kOneDaySeconds) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30 * kOneDaySeconds) == nullptr) {
    return nullptr;
  }

  NamePtr name(X509_NAME_new());
  if (!name ||
      X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                                 -1, 0) != 1 ||
      X509_set_subject_name(cert.get(), name.get()) != 1) {
    return nullptr;
  }
  X509_NAME* issuer_name = issuer != nullptr ? X509_get_subject_name(issuer) : name.get();
  if (X509_set_issuer_name(cert.get(), issuer_name) != 1) return nullptr;
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  return cert;
}

bool WriteCert(X509* cert, const std::string& path) {
  BioPtr file(BIO_new_file(path.c_str(), "w"));
  return file && PEM_write_bio_X509(file.get(), cert) == 1;
}

bool WriteKey(EVP_PKEY* key, const std::string& path) {
  BioPtr file(BIO_new_file(path.c_str(), "w"));
  return file &&
         PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace

struct TestTlsAuthority::Parts {
  KeyPtr key;
  CertPtr cert;
};

TestTlsAuthority::TestTlsAuthority(const std::string& common_name) {
  auto parts = std::make_unique<Parts>();
  parts->key = MakeKey();
  if (!parts->key) return;
  parts->cert = MakeCert(parts->key.get(), common_name, nullptr);
  X509* cert = parts->cert.get();
  if (cert == nullptr || !AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(cert, cert, NID_subject_key_identifier, "hash") ||
      X509_sign(cert, parts->key.get(), EVP_sha256()) <= 0) {
    return;
  }
  parts_ = std::move(parts);
}

TestTlsAuthority::~TestTlsAuthority() = default;

bool TestTlsAuthority::valid() const { return parts_ != nullptr; }

bool TestTlsAuthority::WriteCaCert(const std::string& path) const {
  return valid() && WriteCert(parts_->cert.get(), path);
}

bool TestTlsAuthority::IssueServerCert(const std::string& alt_names, const std::string& cert_path,
                                       const std::string& key_path) const {
  if (!valid()) return false;
  KeyPtr key = MakeKey();
  if (!key) return false;
  X509* issuer = parts_->cert.get();
  CertPtr cert = MakeCert(key.get(), "Wendle Test Server", issuer);
  if (!cert || !AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature") ||
      !AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), issuer, NID_subject_alt_name, alt_names) ||
      !AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash") ||
      !AddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always") ||
      X509_sign(cert.get(), parts_->key.get(), EVP_sha256()) <= 0) {
    return false;
  }
  return WriteCert(cert.get(), cert_path) && WriteKey(key.get(), key_path);
}

}  // namespace wendle::test
