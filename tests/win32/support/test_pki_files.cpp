#include "test_pki_files.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "test_env.h"

#ifndef WENDLE_TEST_PKI_DIR
#error "WENDLE_TEST_PKI_DIR must name the folder of the test PKI"
#endif

namespace wendle::test {

namespace {

struct LocalFree {
  void operator()(void* p) const { ::LocalFree(p); }
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// |count| bytes at |p|, little-endian, as a big-endian string.
std::string BigEndian(const BYTE* p, size_t count) {
  std::string out(reinterpret_cast<const char*>(p), count);
  std::reverse(out.begin(), out.end());
  return out;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test signer: ") + what + " failed");
}

// Signs with a PKCS#1 RSAPrivateKey (DER): crypt32 decodes it into the
// system's key blob, which is rewritten for CNG.
std::string RsaSign(const std::string& key_der, std::string_view data) {
  BYTE* blob = nullptr;
  DWORD blob_size = 0;
  Check(::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY,
                              reinterpret_cast<const BYTE*>(key_der.data()),
                              static_cast<DWORD>(key_der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                              &blob, &blob_size),
        "decoding the key");
  std::unique_ptr<BYTE, LocalFree> owned_blob(blob);
  // BLOBHEADER, RSAPUBKEY, then modulus and both primes, little-endian.
  const auto* header = reinterpret_cast<const RSAPUBKEY*>(blob + sizeof(BLOBHEADER));
  const size_t modulus_size = header->bitlen / 8;
  const size_t prime_size = header->bitlen / 16;
  const BYTE* modulus = blob + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  Check(blob_size >= sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + modulus_size + 2 * prime_size,
        "reading the key blob");
  std::string exponent;
  for (DWORD e = header->pubexp; e != 0; e >>= 8) exponent.insert(exponent.begin(), static_cast<char>(e & 0xFF));

  BCRYPT_RSAKEY_BLOB cng{};
  cng.Magic = BCRYPT_RSAPRIVATE_MAGIC;
  cng.BitLength = header->bitlen;
  cng.cbPublicExp = static_cast<ULONG>(exponent.size());
  cng.cbModulus = static_cast<ULONG>(modulus_size);
  cng.cbPrime1 = static_cast<ULONG>(prime_size);
  cng.cbPrime2 = static_cast<ULONG>(prime_size);
  std::string key(reinterpret_cast<const char*>(&cng), sizeof cng);
  key += exponent;
  key += BigEndian(modulus, modulus_size);
  key += BigEndian(modulus + modulus_size, prime_size);
  key += BigEndian(modulus + modulus_size + prime_size, prime_size);

  BCRYPT_ALG_HANDLE rsa = nullptr;
  Check(BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0)),
        "opening RSA");
  BCRYPT_KEY_HANDLE handle = nullptr;
  NTSTATUS status = ::BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPRIVATE_BLOB, &handle,
                                          reinterpret_cast<UCHAR*>(key.data()),
                                          static_cast<ULONG>(key.size()), 0);
  std::string digest(32, '\0');
  BCRYPT_ALG_HANDLE sha = nullptr;
  if (BCRYPT_SUCCESS(status)) {
    status = ::BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCRYPT_SUCCESS(status)) status = ::BCryptCreateHash(sha, &hash, nullptr, 0, nullptr, 0, 0);
  if (BCRYPT_SUCCESS(status)) {
    status = ::BCryptHashData(hash, reinterpret_cast<UCHAR*>(const_cast<char*>(data.data())),
                              static_cast<ULONG>(data.size()), 0);
  }
  if (BCRYPT_SUCCESS(status)) {
    status = ::BCryptFinishHash(hash, reinterpret_cast<UCHAR*>(digest.data()), 32, 0);
  }
  std::string signature(modulus_size, '\0');
  ULONG signature_size = 0;
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  if (BCRYPT_SUCCESS(status)) {
    status = ::BCryptSignHash(handle, &padding, reinterpret_cast<UCHAR*>(digest.data()), 32,
                              reinterpret_cast<UCHAR*>(signature.data()),
                              static_cast<ULONG>(signature.size()), &signature_size,
                              BCRYPT_PAD_PKCS1);
  }
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  if (sha != nullptr) ::BCryptCloseAlgorithmProvider(sha, 0);
  if (handle != nullptr) ::BCryptDestroyKey(handle);
  ::BCryptCloseAlgorithmProvider(rsa, 0);
  Check(BCRYPT_SUCCESS(status), "signing");
  signature.resize(signature_size);
  return signature;
}

}  // namespace

std::string PkiDir() { return WENDLE_TEST_PKI_DIR; }

std::string PkiFileText(const std::string& file) {
  const std::string path = PkiDir() + "/" + file;
  if (!FileExists(path)) throw std::runtime_error("no test PKI file " + path);
  return ReadFileOrEmpty(path);
}

std::string PkiFile::Base64() const { return Trimmed(PkiFileText(name_ + ".b64")); }
std::string PkiFile::Pem() const { return PkiFileText(name_ + ".pem"); }
std::string PkiFile::Sha256Hex() const { return Trimmed(PkiFileText(name_ + ".sha256")); }

std::string PkiFile::Sign(std::string_view data) const {
  return EncodeBase64(RsaSign(PkiFileText(name_ + ".rsa.der"), data));
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TestPki& TestPki::Get() {
  static TestPki pki;
  return pki;
}

}  // namespace wendle::test
