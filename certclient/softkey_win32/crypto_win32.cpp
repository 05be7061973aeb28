#include "crypto_win32.h"

#include <bcrypt.h>

#include <algorithm>

#include "text.h"

namespace tarvel::softkey {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct LocalFree {
  void operator()(void* p) const { ::LocalFree(p); }
};

// The length of a DER element at the start of |der| (header and contents),
// or 0 when the header is not a definite length that fits.
size_t DerElementSize(std::string_view der) {
  if (der.size() < 2) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(der[i]); };
  size_t length = byte(1);
  size_t header = 2;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    if (count == 0 || count > 4 || der.size() < 2 + count) return 0;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | byte(2 + i);
    header += count;
  }
  if (length > der.size() - header) return 0;
  return header + length;
}

struct AlgorithmClose {
  void operator()(BCRYPT_ALG_HANDLE h) const { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashDestroy {
  void operator()(BCRYPT_HASH_HANDLE h) const { ::BCryptDestroyHash(h); }
};
struct KeyDestroy {
  void operator()(BCRYPT_KEY_HANDLE h) const { ::BCryptDestroyKey(h); }
};
using AlgorithmPtr = std::unique_ptr<void, AlgorithmClose>;
using HashPtr = std::unique_ptr<void, HashDestroy>;
using KeyPtr = std::unique_ptr<void, KeyDestroy>;

// The size in bytes of each of r and s for an ECDSA key on the curve named by
// the DER object identifier |parameters|, 0 for a curve not offered.
size_t EcdsaFieldSize(const CRYPT_OBJID_BLOB& parameters) {
  std::string_view der(reinterpret_cast<const char*>(parameters.pbData), parameters.cbData);
  static constexpr char kP256[] = "\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07";
  static constexpr char kP384[] = "\x06\x05\x2B\x81\x04\x00\x22";
  static constexpr char kP521[] = "\x06\x05\x2B\x81\x04\x00\x23";
  if (der == std::string_view(kP256, sizeof kP256 - 1)) return 32;
  if (der == std::string_view(kP384, sizeof kP384 - 1)) return 48;
  if (der == std::string_view(kP521, sizeof kP521 - 1)) return 66;
  return 0;
}

// A DER ECDSA signature as CNG wants it: r and s big-endian, each padded to
// |field| bytes. crypt32 decodes r and s little-endian.
bool EcdsaSignatureToRaw(std::string_view der, size_t field, std::string* raw) {
  if (der.empty() || static_cast<unsigned char>(der[0]) != 0x30 ||
      DerElementSize(der) != der.size()) {
    return false;
  }
  CERT_ECC_SIGNATURE* decoded = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(kEncoding, X509_ECC_SIGNATURE,
                             reinterpret_cast<const BYTE*>(der.data()),
                             static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &decoded, &size)) {
    return false;
  }
  std::unique_ptr<CERT_ECC_SIGNATURE, LocalFree> owned(decoded);
  raw->clear();
  for (const CRYPT_UINT_BLOB* number : {&decoded->r, &decoded->s}) {
    std::string big(reinterpret_cast<const char*>(number->pbData), number->cbData);
    std::reverse(big.begin(), big.end());
    size_t first = big.find_first_not_of('\0');
    big.erase(0, first == std::string::npos ? big.size() : first);
    if (big.size() > field) return false;
    raw->append(field - big.size(), '\0');
    raw->append(big);
  }
  return true;
}

}  // namespace

CertPtr CertificateFromDer(std::string_view der) {
  // One certificate and nothing after it.
  if (der.empty() || static_cast<unsigned char>(der[0]) != 0x30 || DerElementSize(der) != der.size()) {
    return nullptr;
  }
  return CertPtr(::CertCreateCertificateContext(
      kEncoding, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
}

std::optional<Crl> CrlFromDer(std::string der) {
  CrlContextPtr crl(::CertCreateCRLContext(kEncoding, reinterpret_cast<const BYTE*>(der.data()),
                                           static_cast<DWORD>(der.size())));
  if (!crl) return std::nullopt;
  return Crl{std::move(crl)};
}

std::string CertificateDer(PCCERT_CONTEXT cert) {
  return std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
}

std::string SubjectCommonName(PCCERT_CONTEXT cert) {
  CERT_NAME_INFO* name = nullptr;
  DWORD size = 0;
  const CERT_NAME_BLOB& subject = cert->pCertInfo->Subject;
  if (!::CryptDecodeObjectEx(kEncoding, X509_UNICODE_NAME, subject.pbData, subject.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &name, &size)) {
    return std::string();
  }
  std::unique_ptr<CERT_NAME_INFO, LocalFree> owned(name);
  for (DWORD r = 0; r < name->cRDN; ++r) {
    const CERT_RDN& rdn = name->rgRDN[r];
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attr = rdn.rgRDNAttr[a];
      if (attr.pszObjId == nullptr || std::string_view(attr.pszObjId) != szOID_COMMON_NAME) continue;
      // X509_UNICODE_NAME gives every value as UTF-16, its size in bytes
      // counting a terminating zero.
      const auto* units = reinterpret_cast<const uint16_t*>(attr.Value.pbData);
      size_t count = attr.Value.cbData / 2;
      while (count > 0 && units[count - 1] == 0) --count;
      return Utf16ToUtf8(units, count);
    }
  }
  return std::string();
}

bool Sha256(std::string_view bytes, std::string* digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  AlgorithmPtr owned_algorithm(algorithm);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  HashPtr owned_hash(hash);
  // One call per gigabyte at most: CNG takes a ULONG length.
  const auto* data = reinterpret_cast<const UCHAR*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    ULONG piece = static_cast<ULONG>(std::min<size_t>(left, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<UCHAR*>(data), piece, 0))) return false;
    data += piece;
    left -= piece;
  }
  digest->assign(32, '\0');
  return BCRYPT_SUCCESS(
      ::BCryptFinishHash(hash, reinterpret_cast<UCHAR*>(digest->data()), 32, 0));
}

bool VerifySignature(PCCERT_CONTEXT cert, std::string_view data, std::string_view signature) {
  std::string raw;
  if (!Base64Decode(signature, &raw) || raw.empty()) return false;
  CERT_PUBLIC_KEY_INFO* info = &cert->pCertInfo->SubjectPublicKeyInfo;
  const char* algorithm = info->Algorithm.pszObjId;
  if (algorithm == nullptr) return false;
  const bool rsa = std::string_view(algorithm) == szOID_RSA_RSA;
  const bool ec = std::string_view(algorithm) == szOID_ECC_PUBLIC_KEY;
  if (!rsa && !ec) return false;
  if (ec) {
    size_t field = EcdsaFieldSize(info->Algorithm.Parameters);
    if (field == 0 || !EcdsaSignatureToRaw(std::string(raw), field, &raw)) return false;
  }
  std::string digest;
  if (!Sha256(data, &digest)) return false;
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!::CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &key)) return false;
  KeyPtr owned_key(key);
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  NTSTATUS status = ::BCryptVerifySignature(
      key, rsa ? &padding : nullptr, reinterpret_cast<UCHAR*>(digest.data()),
      static_cast<ULONG>(digest.size()), reinterpret_cast<UCHAR*>(raw.data()),
      static_cast<ULONG>(raw.size()), rsa ? BCRYPT_PAD_PKCS1 : 0);
  return BCRYPT_SUCCESS(status);
}

}  // namespace tarvel::softkey
