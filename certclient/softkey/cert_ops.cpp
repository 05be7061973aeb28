#include "cert_ops.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "tarvel_softkey.h"
#include "text.h"

namespace tarvel::softkey {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct ObjectFree {
  void operator()(ASN1_OBJECT* o) const { ASN1_OBJECT_free(o); }
};
struct TypeFree {
  void operator()(ASN1_TYPE* t) const { ASN1_TYPE_free(t); }
};
struct ExtensionFree {
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
struct OctetFree {
  void operator()(ASN1_OCTET_STRING* s) const { ASN1_OCTET_STRING_free(s); }
};
struct Utf8StringFree {
  void operator()(ASN1_UTF8STRING* s) const { ASN1_UTF8STRING_free(s); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct OpenSslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The distinguishing identifier both sides of an SM2 signature use unless
// they agree otherwise.
constexpr char kSm2Id[] = "1234567812345678";

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string StringToUtf8(const ASN1_STRING* value) {
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::string();
  std::unique_ptr<unsigned char, OpenSslFree> owned(utf8);
  return std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
}

bool IsStringType(int type) {
  switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_UNIVERSALSTRING:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> DerValueText(std::string_view content) {
  const auto* p = reinterpret_cast<const unsigned char*>(content.data());
  const unsigned char* end = p + content.size();
  std::unique_ptr<ASN1_TYPE, TypeFree> value(
      d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(content.size())));
  if (!value || p != end) return std::nullopt;
  int type = ASN1_TYPE_get(value.get());
  if (IsStringType(type)) return StringToUtf8(value->value.asn1_string);
  if (type == V_ASN1_BOOLEAN) return std::string(value->value.boolean ? "TRUE" : "FALSE");
  if (type == V_ASN1_INTEGER) {
    std::unique_ptr<BIGNUM, BnFree> number(ASN1_INTEGER_to_BN(value->value.integer, nullptr));
    if (!number) return std::nullopt;
    std::unique_ptr<char, OpenSslFree> decimal(BN_bn2dec(number.get()));
    if (!decimal) return std::nullopt;
    return std::string(decimal.get());
  }
  if (type == V_ASN1_OBJECT) {
    char buffer[256];
    int length = OBJ_obj2txt(buffer, sizeof buffer, value->value.object, 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
  }
  return std::nullopt;
}

std::optional<std::string> PrintedExtension(X509_EXTENSION* extension) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) return std::nullopt;
  std::string printed = BioText(bio.get());
  std::string joined;
  size_t pos = 0;
  while (pos <= printed.size()) {
    size_t stop = printed.find('\n', pos);
    if (stop == std::string::npos) stop = printed.size();
    std::string_view line(printed.data() + pos, stop - pos);
    size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos) {
      size_t last = line.find_last_not_of(" \t\r");
      if (!joined.empty()) joined += "; ";
      joined.append(line.substr(first, last - first + 1));
    }
    pos = stop + 1;
  }
  return joined;
}

int CodeForVerifyError(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TARVEL_SOFTKEY_CERT_EXPIRED;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TARVEL_SOFTKEY_CERT_NOT_YET_VALID;
    case X509_V_ERR_CERT_REVOKED:
      return TARVEL_SOFTKEY_CERT_REVOKED;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return TARVEL_SOFTKEY_CERT_UNTRUSTED;
    default:
      return TARVEL_SOFTKEY_CERT_VERIFY_ERROR;
  }
}

// Verifies |signature| over |data| with |key|, by the key's own scheme.
bool VerifyWithKey(EVP_PKEY* key, std::string_view data, std::string_view signature) {
  bool sm2 = EVP_PKEY_is_a(key, "SM2");
  bool rsa = EVP_PKEY_is_a(key, "RSA");
  if (!sm2 && !rsa && !EVP_PKEY_is_a(key, "EC")) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* key_ctx = nullptr;  // owned by |ctx|
  if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), &key_ctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr,
                                      key, nullptr) != 1) {
    return false;
  }
  if (sm2 && EVP_PKEY_CTX_set1_id(key_ctx, kSm2Id, sizeof kSm2Id - 1) != 1) return false;
  if (rsa && EVP_PKEY_CTX_set_rsa_padding(key_ctx, RSA_PKCS1_PADDING) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

// The first element of the outer SEQUENCE of |der| (the to-be-signed part
// of a signed structure), bytes as they stand.
bool SignedPart(std::string_view der, std::string_view* part) {
  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = begin + der.size();
  const unsigned char* p = begin;
  long length = 0;
  int tag = 0, cls = 0;
  int flags = ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(der.size()));
  if ((flags & 0x80) != 0 || flags == 0x21 || tag != V_ASN1_SEQUENCE) return false;
  const unsigned char* start = p;
  flags = ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(end - p));
  if ((flags & 0x80) != 0 || flags == 0x21 || tag != V_ASN1_SEQUENCE || length > end - p) {
    return false;
  }
  p += length;
  *part = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
  return true;
}

bool CrlSignedBy(const Crl& crl, EVP_PKEY* issuer_key) {
  if (X509_CRL_get_signature_nid(crl.crl.get()) != NID_SM2_with_SM3) {
    return X509_CRL_verify(crl.crl.get(), issuer_key) == 1;
  }
  // OpenSSL checks an SM2 CRL signature without the distinguishing
  // identifier; check it here over the CRL's own signed bytes.
  std::string_view signed_part;
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(crl.crl.get(), &signature, &algorithm);
  if (signature == nullptr || !SignedPart(crl.der, &signed_part)) return false;
  std::string_view signature_bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                                   static_cast<size_t>(ASN1_STRING_length(signature)));
  return VerifyWithKey(issuer_key, signed_part, signature_bytes);
}

// True when a CRL signed by |issuer| lists |cert|.
bool IsRevoked(X509* cert, X509* issuer, const std::vector<Crl>& crls) {
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  if (issuer_key == nullptr) return false;
  for (const Crl& crl : crls) {
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl.crl.get()), X509_get_issuer_name(cert)) != 0) {
      continue;
    }
    if (!CrlSignedBy(crl, issuer_key)) continue;
    X509_REVOKED* entry = nullptr;
    if (X509_CRL_get0_by_cert(crl.crl.get(), &entry, cert) == 1) return true;
  }
  return false;
}

// Certificates signed with SM2 are verified with the identifier they were
// signed with; OpenSSL takes it from the certificate object.
bool SetSm2Id(X509* cert) {
  if (X509_get_signature_nid(cert) != NID_SM2_with_SM3) return true;
  ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
  if (id == nullptr || ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2Id),
                                             sizeof kSm2Id - 1) != 1) {
    ASN1_OCTET_STRING_free(id);
    return false;
  }
  X509_set0_distinguishing_id(cert, id);
  return true;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

bool AddUniqueIdExtension(X509* cert, const std::string& value) {
  std::unique_ptr<ASN1_UTF8STRING, Utf8StringFree> text(ASN1_UTF8STRING_new());
  if (!text || ASN1_STRING_set(text.get(), value.data(), static_cast<int>(value.size())) != 1) {
    return false;
  }
  unsigned char* der = nullptr;
  int length = i2d_ASN1_UTF8STRING(text.get(), &der);
  if (length <= 0) return false;
  std::unique_ptr<unsigned char, OpenSslFree> owned(der);
  std::unique_ptr<ASN1_OCTET_STRING, OctetFree> content(ASN1_OCTET_STRING_new());
  std::unique_ptr<ASN1_OBJECT, ObjectFree> oid(OBJ_txt2obj(kUniqueIdOid, 1));
  if (!content || !oid || ASN1_OCTET_STRING_set(content.get(), der, length) != 1) return false;
  std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
      X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, content.get()));
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

bool SetTime(ASN1_TIME* field, int64_t offset) {
  int64_t days = offset / 86400;
  long seconds = static_cast<long>(offset % 86400);
  return X509_time_adj_ex(field, static_cast<int>(days), seconds, nullptr) != nullptr;
}

bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // positive
  bytes[0] |= 0x01;  // no leading zero byte
  std::unique_ptr<BIGNUM, BnFree> serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

}  // namespace

CertPtr CertificateFromDer(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  CertPtr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != end) cert.reset();  // trailing bytes: not one certificate
  return cert;
}

std::optional<Crl> CrlFromDer(std::string der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  if (!crl) return std::nullopt;
  return Crl{std::move(crl), std::move(der)};
}

std::string CertificateDer(X509* cert) {
  unsigned char* der = nullptr;
  int length = i2d_X509(cert, &der);
  if (length <= 0) return std::string();
  std::unique_ptr<unsigned char, OpenSslFree> owned(der);
  return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
}

std::string CertificatePem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return std::string();
  return BioText(bio.get());
}

std::string SubjectCommonName(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return std::string();
  X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, index);
  return StringToUtf8(X509_NAME_ENTRY_get_data(entry));
}

std::optional<std::string> ExtensionText(X509* cert, std::string_view oid) {
  if (oid.find('\0') != std::string_view::npos) return std::nullopt;
  std::string oid_text(oid);
  std::unique_ptr<ASN1_OBJECT, ObjectFree> object(OBJ_txt2obj(oid_text.c_str(), 0));
  if (!object) return std::nullopt;
  int index = X509_get_ext_by_OBJ(cert, object.get(), -1);
  if (index < 0) return std::string();
  X509_EXTENSION* extension = X509_get_ext(cert, index);
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
  std::string_view content(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                           static_cast<size_t>(ASN1_STRING_length(data)));
  if (auto text = DerValueText(content)) return text;
  if (auto text = PrintedExtension(extension)) return text;
  if (IsPlainText(content)) return std::string(content);
  return HexLower(content);
}

bool VerifySignature(X509* cert, std::string_view data, std::string_view signature) {
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr) return false;
  std::string raw;
  if (!Base64Decode(signature, &raw) || raw.empty()) return false;
  return VerifyWithKey(key, data, raw);
}

int ValidateCertificate(X509* cert, const std::vector<CertPtr>& anchors,
                        const std::vector<Crl>& crls) {
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!store || !ctx || !SetSm2Id(cert)) return TARVEL_SOFTKEY_CERT_VERIFY_ERROR;
  for (const CertPtr& anchor : anchors) {
    if (!SetSm2Id(anchor.get())) return TARVEL_SOFTKEY_CERT_VERIFY_ERROR;
    X509_STORE_add_cert(store.get(), anchor.get());
  }
  // Every certificate of the trust store is an anchor, whether or not it is
  // a self-signed root.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  if (X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr) != 1) {
    return TARVEL_SOFTKEY_CERT_VERIFY_ERROR;
  }
  if (X509_verify_cert(ctx.get()) != 1) {
    return CodeForVerifyError(X509_STORE_CTX_get_error(ctx.get()));
  }
  // Revocation: each certificate against the CRLs of the one above it. The
  // top of the chain has no issuer here and is trusted as it stands.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  int length = chain != nullptr ? sk_X509_num(chain) : 0;
  for (int i = 0; i + 1 < length; ++i) {
    if (IsRevoked(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), crls)) {
      return TARVEL_SOFTKEY_CERT_REVOKED;
    }
  }
  return TARVEL_SOFTKEY_CERT_OK;
}

bool Sha256(std::string_view bytes, std::string* digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr) != 1) {
    return false;
  }
  digest->assign(reinterpret_cast<const char*>(out), length);
  return true;
}

std::optional<KeyType> KeyTypeFromName(std::string_view name) {
  if (name == "rsa") return KeyType::kRsa;
  if (name == "ec") return KeyType::kEc;
  if (name == "sm2") return KeyType::kSm2;
  return std::nullopt;
}

PKeyPtr GenerateKey(KeyType type) {
  switch (type) {
    case KeyType::kRsa:
      return PKeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
    case KeyType::kEc:
      return PKeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    case KeyType::kSm2:
      return PKeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  }
  return nullptr;
}

PKeyPtr ParsePrivateKeyPem(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return PKeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string PrivateKeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::string();
  }
  return BioText(bio.get());
}

CertPtr IssueCertificate(const CertRequest& request, EVP_PKEY* subject_key, X509* issuer,
                         EVP_PKEY* issuer_key) {
  if (issuer == nullptr) issuer_key = subject_key;
  if (subject_key == nullptr || issuer_key == nullptr) return nullptr;
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !SetRandomSerial(cert.get()) ||
      !SetTime(X509_getm_notBefore(cert.get()), request.not_before_offset) ||
      !SetTime(X509_getm_notAfter(cert.get()), request.not_after_offset) ||
      X509_set_pubkey(cert.get(), subject_key) != 1) {
    return nullptr;
  }
  X509_NAME* subject = X509_get_subject_name(cert.get());
  if (!request.common_name.empty() &&
      X509_NAME_add_entry_by_NID(
          subject, NID_commonName, MBSTRING_UTF8,
          reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0) != 1) {
    return nullptr;
  }
  X509_NAME* issuer_name = issuer != nullptr ? X509_get_subject_name(issuer) : subject;
  if (X509_set_issuer_name(cert.get(), issuer_name) != 1) return nullptr;

  bool ok = AddExtension(cert.get(), issuer, NID_basic_constraints,
                         request.is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
            AddExtension(cert.get(), issuer, NID_key_usage,
                         request.is_ca ? "critical,keyCertSign,cRLSign,digitalSignature"
                                       : "critical,digitalSignature,nonRepudiation") &&
            AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  if (ok && issuer != nullptr) {
    ok = AddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
  }
  if (ok && request.unique_id) ok = AddUniqueIdExtension(cert.get(), *request.unique_id);
  if (!ok) return nullptr;

  bool sm2 = EVP_PKEY_is_a(issuer_key, "SM2");
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* key_ctx = nullptr;
  if (!ctx || EVP_DigestSignInit_ex(ctx.get(), &key_ctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr,
                                    issuer_key, nullptr) != 1) {
    return nullptr;
  }
  if (sm2 && EVP_PKEY_CTX_set1_id(key_ctx, kSm2Id, sizeof kSm2Id - 1) != 1) return nullptr;
  if (X509_sign_ctx(cert.get(), ctx.get()) <= 0) return nullptr;
  return cert;
}

bool KeyMatchesCertificate(X509* cert, EVP_PKEY* key) {
  bool match = X509_check_private_key(cert, key) == 1;
  ERR_clear_error();
  return match;
}

}  // namespace tarvel::softkey
