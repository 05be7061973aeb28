#include "crypto_win32.h"

#include <bcrypt.h>

#include <algorithm>

#include "text.h"

namespace tarvel::softkey::win32 {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct LocalFree {
  void operator()(void* p) const { ::LocalFree(p); }
};

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsBase64Symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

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

CertPtr CertificateFromDer(std::string_view der) {
  // One certificate and nothing after it.
  if (der.empty() || static_cast<unsigned char>(der[0]) != 0x30 || DerElementSize(der) != der.size()) {
    return nullptr;
  }
  return CertPtr(::CertCreateCertificateContext(
      kEncoding, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
}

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
    if (DecodeBase64(pem.substr(body, stop - body), &der)) blocks.push_back(std::move(der));
    pos = stop + end.size();
  }
  return blocks;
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

bool DecodeBase64(std::string_view text, std::string* bytes) {
  // The rules are checked here; crypt32 decodes the canonical form.
  std::string symbols;
  symbols.reserve(text.size());
  size_t padding = 0;
  for (unsigned char c : text) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (!IsBase64Symbol(c) || padding > 0) return false;
    symbols.push_back(static_cast<char>(c));
  }
  size_t tail = symbols.size() % 4;
  if (tail == 1) return false;
  if (padding > 0 && (tail == 0 || tail + padding != 4)) return false;
  bytes->clear();
  if (symbols.empty()) return true;
  if (tail != 0) symbols.append(4 - tail, '=');
  DWORD size = 0;
  if (!::CryptStringToBinaryA(symbols.data(), static_cast<DWORD>(symbols.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  bytes->resize(size);
  if (!::CryptStringToBinaryA(symbols.data(), static_cast<DWORD>(symbols.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes->data()), &size, nullptr, nullptr)) {
    return false;
  }
  bytes->resize(size);
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  if (!::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size)) {
    return std::string();
  }
  std::string text(size, '\0');
  if (!::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &size)) {
    return std::string();
  }
  text.resize(size);
  // Whatever line ends the system adds, the text is one line.
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return text;
}

CertPtr ParseCertificateText(std::string_view text) {
  if (text.find("-----BEGIN") != std::string_view::npos) {
    std::vector<CertPtr> certs = ParsePemCertificates(text);
    return certs.empty() ? nullptr : std::move(certs.front());
  }
  std::string der;
  if (!DecodeBase64(text, &der) || der.empty()) return nullptr;
  return CertificateFromDer(der);
}

std::vector<CertPtr> ParsePemCertificates(std::string_view pem) {
  std::vector<CertPtr> certs;
  for (const std::string& der : PemBlocks(pem, "CERTIFICATE")) {
    if (CertPtr cert = CertificateFromDer(der)) certs.push_back(std::move(cert));
  }
  return certs;
}

std::vector<CrlPtr> ParsePemCrls(std::string_view pem) {
  std::vector<CrlPtr> crls;
  for (const std::string& der : PemBlocks(pem, "X509 CRL")) {
    CrlPtr crl(::CertCreateCRLContext(kEncoding, reinterpret_cast<const BYTE*>(der.data()),
                                      static_cast<DWORD>(der.size())));
    if (crl) crls.push_back(std::move(crl));
  }
  return crls;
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
  if (!DecodeBase64(signature, &raw) || raw.empty()) return false;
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

}  // namespace tarvel::softkey::win32
