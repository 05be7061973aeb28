#include "test_pki.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace wendle::test {

namespace {

constexpr char kSm2Id[] = "1234567812345678";

[[noreturn]] void Throw(const std::string& what) {
  unsigned long code = ERR_get_error();
  std::string message = "test PKI: " + what;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    message += " (";
    message += buffer;
    message += ")";
  }
  ERR_clear_error();
  throw std::runtime_error(message);
}

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Deleter<X509_CRL, X509_CRL_free>>;
using RevokedPtr = std::unique_ptr<X509_REVOKED, Deleter<X509_REVOKED, X509_REVOKED_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME, ASN1_TIME_free>>;
using Utf8Ptr = std::unique_ptr<ASN1_UTF8STRING, Deleter<ASN1_UTF8STRING, ASN1_UTF8STRING_free>>;
using OctetPtr =
    std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, length > 0 ? static_cast<size_t>(length) : 0);
}

std::shared_ptr<EVP_PKEY> NewKey(KeyKind kind) {
  EVP_PKEY* key = nullptr;
  switch (kind) {
    case KeyKind::kRsa:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
      break;
    case KeyKind::kEc:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
      break;
    case KeyKind::kSm2:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
      break;
  }
  if (key == nullptr) Throw(std::string("cannot generate a key of kind ") + KeyKindName(kind));
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// A digest-sign context for |key| with the digest the component expects.
MdCtxPtr SignContext(EVP_PKEY* key) {
  bool sm2 = EVP_PKEY_is_a(key, "SM2");
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* key_ctx = nullptr;
  if (!ctx || EVP_DigestSignInit_ex(ctx.get(), &key_ctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr,
                                    key, nullptr) != 1) {
    Throw("cannot start a signature");
  }
  if (sm2 && EVP_PKEY_CTX_set1_id(key_ctx, kSm2Id, sizeof kSm2Id - 1) != 1) {
    Throw("cannot set the SM2 identifier");
  }
  if (EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_CTX_set_rsa_padding(key_ctx, RSA_PKCS1_PADDING) != 1) {
    Throw("cannot set RSA padding");
  }
  return ctx;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) Throw("cannot add an extension");
}

void AddRawExtension(X509* cert, const std::string& oid_text, std::string_view content_bytes) {
  OctetPtr content(ASN1_OCTET_STRING_new());
  ObjectPtr oid(OBJ_txt2obj(oid_text.c_str(), 1));
  if (!content || !oid ||
      ASN1_OCTET_STRING_set(content.get(),
                            reinterpret_cast<const unsigned char*>(content_bytes.data()),
                            static_cast<int>(content_bytes.size())) != 1) {
    Throw("cannot make extension " + oid_text);
  }
  ExtPtr ext(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, content.get()));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) Throw("cannot add extension " + oid_text);
}

void AddUniqueId(X509* cert, const std::string& value) {
  Utf8Ptr text(ASN1_UTF8STRING_new());
  if (!text || ASN1_STRING_set(text.get(), value.data(), static_cast<int>(value.size())) != 1) {
    Throw("cannot make the unique id text");
  }
  unsigned char* der = nullptr;
  int length = i2d_ASN1_UTF8STRING(text.get(), &der);
  if (length <= 0) Throw("cannot encode the unique id");
  std::string content(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  AddRawExtension(cert, kUniqueIdOid, content);
}

void SetTime(ASN1_TIME* field, int64_t offset) {
  if (X509_time_adj_ex(field, static_cast<int>(offset / 86400), static_cast<long>(offset % 86400),
                       nullptr) == nullptr) {
    Throw("cannot set a time");
  }
}

// Makes a certificate from |options|, signed by |issuer| (self-signed when
// null).
PkiCert MakeCert(const CertOptions& options, const PkiCert* issuer,
                 PkiCert (*wrap)(std::shared_ptr<X509>, PkiKey)) {
  PkiKey key = options.key ? *options.key : PkiKey::Generate(options.key_kind);
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  if (!cert) Throw("out of memory");
  X509* x = cert.get();
  unsigned char serial_bytes[12];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) Throw("no random bytes");
  serial_bytes[0] = static_cast<unsigned char>((serial_bytes[0] & 0x7F) | 0x01);
  BnPtr serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || X509_set_version(x, X509_VERSION_3) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x)) == nullptr ||
      X509_set_pubkey(x, key.get()) != 1) {
    Throw("cannot fill a certificate");
  }
  SetTime(X509_getm_notBefore(x), options.not_before);
  SetTime(X509_getm_notAfter(x), options.not_after);
  X509_NAME* subject = X509_get_subject_name(x);
  if (!options.common_name.empty() &&
      X509_NAME_add_entry_by_NID(
          subject, NID_commonName, MBSTRING_UTF8,
          reinterpret_cast<const unsigned char*>(options.common_name.c_str()), -1, -1, 0) != 1) {
    Throw("cannot set the common name");
  }
  X509* issuer_cert = issuer != nullptr ? issuer->get() : x;
  if (X509_set_issuer_name(x, X509_get_subject_name(issuer_cert)) != 1) Throw("cannot set issuer");
  AddExtension(x, issuer_cert, NID_basic_constraints,
               options.is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(x, issuer_cert, NID_key_usage,
               options.is_ca ? "critical,keyCertSign,cRLSign,digitalSignature"
                             : "critical,digitalSignature,nonRepudiation");
  AddExtension(x, issuer_cert, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) AddExtension(x, issuer_cert, NID_authority_key_identifier, "keyid");
  if (options.unique_id) AddUniqueId(x, *options.unique_id);
  for (const auto& [oid, content] : options.extensions) AddRawExtension(x, oid, content);
  EVP_PKEY* signer = issuer != nullptr ? issuer->key().get() : key.get();
  MdCtxPtr ctx = SignContext(signer);
  if (X509_sign_ctx(x, ctx.get()) <= 0) Throw("cannot sign a certificate");
  return wrap(std::move(cert), std::move(key));
}

// OpenSSL frees its own state at exit; initialising it before any static
// object that holds keys makes that cleanup run after those objects go.
void InitOpenSslFirst() {
  static const bool initialised = OPENSSL_init_crypto(0, nullptr) == 1;
  (void)initialised;
}

void MakeDirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) Throw("cannot create " + dir.string() + ": " + ec.message());
}

void WriteFile(const std::filesystem::path& path, std::string_view content,
               std::filesystem::perms perms) {
  MakeDirs(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) Throw("cannot write " + path.string());
  }
  std::error_code ec;
  std::filesystem::permissions(path, perms, ec);
  if (ec) Throw("cannot set the mode of " + path.string());
}

}  // namespace

bool Sm2Available() {
  static const bool available = [] {
    EVP_MD* sm3 = EVP_MD_fetch(nullptr, "SM3", nullptr);
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    bool ok = sm3 != nullptr && key != nullptr;
    EVP_MD_free(sm3);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return ok;
  }();
  return available;
}

const char* KeyKindName(KeyKind kind) {
  switch (kind) {
    case KeyKind::kRsa:
      return "RSA";
    case KeyKind::kEc:
      return "EC";
    case KeyKind::kSm2:
      return "SM2";
  }
  return "?";
}

void PrintTo(KeyKind kind, std::ostream* out) { *out << KeyKindName(kind); }

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean.push_back(c);
  }
  if (clean.size() % 4 != 0) Throw("not base64");
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(clean.data()),
                               static_cast<int>(clean.size()));
  if (length < 0) Throw("not base64");
  size_t padding = 0;
  while (padding < 2 && padding < clean.size() && clean[clean.size() - 1 - padding] == '=') {
    ++padding;
  }
  out.resize(static_cast<size_t>(length) - padding);
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    Throw("cannot hash");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 15]);
  }
  return hex;
}

PkiKey PkiKey::Generate(KeyKind kind) { return PkiKey(kind, NewKey(kind)); }

PkiKey PkiKey::Shared(KeyKind kind, int slot) {
  InitOpenSslFirst();
  static std::mutex mu;
  static std::map<std::pair<KeyKind, int>, std::shared_ptr<EVP_PKEY>> keys;
  std::lock_guard<std::mutex> lock(mu);
  std::shared_ptr<EVP_PKEY>& key = keys[{kind, slot}];
  if (!key) key = NewKey(kind);
  return PkiKey(kind, key);
}

std::string PkiKey::SignRaw(std::string_view data) const {
  MdCtxPtr ctx = SignContext(key_.get());
  size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes, data.size()) != 1) Throw("cannot sign");
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                     data.size()) != 1) {
    Throw("cannot sign");
  }
  signature.resize(length);
  return signature;
}

std::string PkiKey::Sign(std::string_view data) const { return Base64(SignRaw(data)); }

std::string PkiKey::PrivateKeyPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    Throw("cannot write a private key");
  }
  return BioText(bio.get());
}

std::string PkiCert::Der() const {
  unsigned char* der = nullptr;
  int length = i2d_X509(cert_.get(), &der);
  if (length <= 0) Throw("cannot encode a certificate");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

std::string PkiCert::Base64() const { return wendle::test::Base64(Der()); }

std::string PkiCert::Sha256Hex() const { return wendle::test::Sha256Hex(Der()); }

std::string PkiCert::Pem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert_.get()) != 1) Throw("cannot write a certificate");
  return BioText(bio.get());
}

std::string PkiCert::CommonName() const {
  char buffer[512];
  int length = X509_NAME_get_text_by_NID(X509_get_subject_name(cert_.get()), NID_commonName, buffer,
                                         sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

PkiCa::PkiCa(std::string common_name, KeyKind kind)
    : PkiCa(
          [&] {
            CertOptions options;
            options.common_name = std::move(common_name);
            options.key_kind = kind;
            options.not_before = -86400;
            options.not_after = 3650LL * 86400;
            return options;
          }(),
          true) {}

PkiCa::PkiCa(const CertOptions& options, bool as_ca)
    : cert_([&] {
        CertOptions own = options;
        own.is_ca = as_ca;
        return MakeCert(own, nullptr, [](std::shared_ptr<X509> cert, PkiKey key) {
          return PkiCert(std::move(cert), std::move(key));
        });
      }()) {}

PkiCert PkiCa::Issue(const CertOptions& options) const {
  return MakeCert(options, &cert_, [](std::shared_ptr<X509> cert, PkiKey key) {
    return PkiCert(std::move(cert), std::move(key));
  });
}

std::string PkiCa::CrlPem(const std::vector<PkiCert>& revoked) const {
  CrlPtr crl(X509_CRL_new());
  TimePtr last(ASN1_TIME_new());
  TimePtr next(ASN1_TIME_new());
  if (!crl || !last || !next || X509_CRL_set_version(crl.get(), 1) != 1 ||
      X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(cert_.get())) != 1) {
    Throw("cannot make a CRL");
  }
  SetTime(last.get(), -3600);
  SetTime(next.get(), 7 * 86400);
  if (X509_CRL_set1_lastUpdate(crl.get(), last.get()) != 1 ||
      X509_CRL_set1_nextUpdate(crl.get(), next.get()) != 1) {
    Throw("cannot set CRL times");
  }
  for (const PkiCert& cert : revoked) {
    RevokedPtr entry(X509_REVOKED_new());
    if (!entry ||
        X509_REVOKED_set_serialNumber(entry.get(), X509_get_serialNumber(cert.get())) != 1 ||
        X509_REVOKED_set_revocationDate(entry.get(), last.get()) != 1 ||
        X509_CRL_add0_revoked(crl.get(), entry.get()) != 1) {
      Throw("cannot list a revoked certificate");
    }
    entry.release();  // owned by the CRL now
  }
  X509_CRL_sort(crl.get());
  MdCtxPtr ctx = SignContext(cert_.key().get());
  if (X509_CRL_sign_ctx(crl.get(), ctx.get()) <= 0) Throw("cannot sign a CRL");
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_CRL(bio.get(), crl.get()) != 1) Throw("cannot write a CRL");
  return BioText(bio.get());
}

TestPki& TestPki::Get() {
  InitOpenSslFirst();
  static TestPki pki;
  return pki;
}

const PkiCa& TestPki::ca() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!ca_) ca_ = std::make_unique<PkiCa>("Wendle Test CA", KeyKind::kEc);
  return *ca_;
}

const PkiCa& TestPki::untrusted_ca() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!untrusted_ca_) untrusted_ca_ = std::make_unique<PkiCa>("Wendle Untrusted CA", KeyKind::kEc);
  return *untrusted_ca_;
}

const PkiCert& TestPki::Cached(const std::string& key, const std::function<PkiCert()>& make) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::unique_ptr<PkiCert>& cert = certs_[key];
  if (!cert) cert = std::make_unique<PkiCert>(make());
  return *cert;
}

const PkiCert& TestPki::user() {
  return Cached("user", [this] {
    CertOptions options;
    options.unique_id = kStandardUniqueId;
    return ca().Issue(options);
  });
}

const PkiCert& TestPki::user_without_id() {
  return Cached("user_without_id", [this] { return ca().Issue({}); });
}

const PkiCert& TestPki::second_user() {
  return Cached("second_user", [this] {
    CertOptions options;
    options.unique_id = "WENDLE-UID-0002";
    return ca().Issue(options);
  });
}

const PkiCert& TestPki::renewed_adapter() {
  return Cached("renewed_adapter", [this] {
    CertOptions options;
    options.common_name = adapter().CommonName();
    options.key_kind = KeyKind::kRsa;
    return ca().Issue(options);
  });
}

const PkiCert& TestPki::untrusted_adapter() {
  return Cached("untrusted_adapter", [this] {
    CertOptions options;
    options.common_name = adapter().CommonName();
    options.key_kind = KeyKind::kRsa;
    return untrusted_ca().Issue(options);
  });
}

const PkiCert& TestPki::adapter(KeyKind kind) {
  return Cached(std::string("adapter/") + KeyKindName(kind), [this, kind] {
    if (kind == KeyKind::kSm2 && !Sm2Available()) Throw("SM2 is not available");
    CertOptions options;
    options.common_name = "Wendle Test Adapter";
    options.key = kind == KeyKind::kRsa ? PkiKey::Shared(kind, 1) : PkiKey::Generate(kind);
    return ca().Issue(options);
  });
}

const PkiCert& TestPki::notice(KeyKind kind) {
  return Cached(std::string("notice/") + KeyKindName(kind), [this, kind] {
    if (kind == KeyKind::kSm2 && !Sm2Available()) Throw("SM2 is not available");
    CertOptions options;
    options.common_name = "Wendle Test Notice Server";
    options.key = kind == KeyKind::kRsa ? PkiKey::Shared(kind, 2) : PkiKey::Generate(kind);
    return ca().Issue(options);
  });
}

const PkiCert& TestPki::expired() {
  return Cached("expired", [this] {
    CertOptions options;
    options.common_name = "Wendle Expired";
    options.not_before = -30 * 86400;
    options.not_after = -86400;
    return ca().Issue(options);
  });
}

const PkiCert& TestPki::not_yet_valid() {
  return Cached("not_yet_valid", [this] {
    CertOptions options;
    options.common_name = "Wendle Not Yet Valid";
    options.not_before = 86400;
    options.not_after = 30 * 86400;
    return ca().Issue(options);
  });
}

const PkiCert& TestPki::untrusted() {
  return Cached("untrusted", [this] {
    CertOptions options;
    options.common_name = "Wendle Untrusted";
    return untrusted_ca().Issue(options);
  });
}

const PkiCert& TestPki::revoked() {
  return Cached("revoked", [this] {
    CertOptions options;
    options.common_name = "Wendle Revoked";
    return ca().Issue(options);
  });
}

std::string TestPki::crl_pem() { return ca().CrlPem({revoked()}); }

SoftKeyStore::SoftKeyStore(std::string dir) : dir_(std::move(dir)) { MakeDirs(dir_); }

std::string SoftKeyStore::CertId(std::string_view device, std::string_view name) {
  return "SK/" + std::string(device) + "/" + std::string(name);
}

SoftKeyStore& SoftKeyStore::AddDevice(std::string_view device, std::string_view key_id) {
  std::filesystem::path dir = std::filesystem::path(dir_) / "devices" / std::string(device);
  MakeDirs(dir / "certs");
  WriteFile(dir / "keyid.txt", std::string(key_id) + "\n", std::filesystem::perms(0644));
  return *this;
}

SoftKeyStore& SoftKeyStore::AddUserCert(std::string_view device, std::string_view name,
                                        const PkiCert& cert, bool with_key) {
  std::filesystem::path base =
      std::filesystem::path(dir_) / "devices" / std::string(device) / "certs" / std::string(name);
  WriteFile(base.string() + ".pem", cert.Pem(), std::filesystem::perms(0644));
  if (with_key) {
    WriteFile(base.string() + ".key.pem", cert.key().PrivateKeyPem(), std::filesystem::perms(0600));
  }
  return *this;
}

SoftKeyStore& SoftKeyStore::Trust(const PkiCert& ca_cert, std::string_view name) {
  WriteFile(std::filesystem::path(dir_) / "trust" / (std::string(name) + ".pem"), ca_cert.Pem(),
            std::filesystem::perms(0644));
  return *this;
}

SoftKeyStore& SoftKeyStore::AddCrl(std::string_view crl_pem, std::string_view name) {
  WriteFile(std::filesystem::path(dir_) / "trust" / (std::string(name) + ".crl.pem"), crl_pem,
            std::filesystem::perms(0644));
  return *this;
}

SoftKeyStore& SoftKeyStore::WriteRaw(std::string_view relative_path, std::string_view content) {
  WriteFile(std::filesystem::path(dir_) / std::string(relative_path), content,
            std::filesystem::perms(0644));
  return *this;
}

SoftKeyStore& SoftKeyStore::AddStandardUser(TestPki& pki) {
  return AddDevice(kStandardDevice, kStandardKeyId)
      .AddUserCert(kStandardDevice, kStandardCertName, pki.user())
      .Trust(pki.ca().cert());
}

}  // namespace wendle::test
