/*
 * Wraps the OpenSSL calls behind functions that take paths or text and return text. Certificates
 * and keys are opened from disk on each call, so a replaced file takes effect at the next one. An
 * empty string means failure; the functions with an |error| parameter also say why. Files,
 * certificates, keys and contexts are held by smart pointers, so the early returns release them.
 */
#include "signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace notice_server {
namespace {

// unique_ptr does not call its deleter on null, so a failed fopen does not reach fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string Base64(const unsigned char* data, size_t size) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. A 256-byte signature needs 4 * 86 + 1 = 345, and the resize below cuts
  // it to 344.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool DecodeBase64(const std::string& text, std::vector<unsigned char>* out) {
  out->assign(3 * (text.size() / 4) + 3, 0);
  int n = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" gives n = 3 with two padding
  // characters, so one real byte remains; keeping the extra zeros would change the hash.
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out->resize(static_cast<size_t>(n) - padding);
  return true;
}

}  // namespace

std::string CertificateBase64(const std::string& path, std::string* error) {
  File file(std::fopen(path.c_str(), "r"));
  if (!file) {
    *error = "cannot read certificate " + path;
    return {};
  }
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                                   &X509_free);
  if (!cert) {
    *error = "not a PEM certificate: " + path;
    return {};
  }
  // A null pointer makes i2d_X509 allocate the buffer itself, which is why it is released with
  // OPENSSL_free once Base64 has copied from it.
  unsigned char* der = nullptr;
  int size = i2d_X509(cert.get(), &der);
  if (size <= 0) {
    *error = "cannot encode certificate " + path;
    return {};
  }
  std::string out = Base64(der, static_cast<size_t>(size));
  OPENSSL_free(der);
  return out;
}

std::string SignBase64(const std::string& key_path, const std::string& data, std::string* error) {
  File file(std::fopen(key_path.c_str(), "r"));
  if (!file) {
    *error = "cannot read key " + key_path;
    return {};
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) {
    *error = "not a PEM private key: " + key_path;
    return {};
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  size_t size = 0;
  // With a null output buffer EVP_DigestSign only reports the largest size the signature may have.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    *error = "cannot sign with " + key_path;
    return {};
  }
  std::vector<unsigned char> signature(size);
  if (EVP_DigestSign(ctx.get(), signature.data(), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    *error = "cannot sign with " + key_path;
    return {};
  }
  // |size| now holds the real length. An ECDSA signature can be shorter than the buffer, so the
  // vector's own size would be wrong here.
  return Base64(signature.data(), size);
}

std::string CertificateHash(const std::string& base64_der) {
  std::vector<unsigned char> der;
  if (!DecodeBase64(base64_der, &der)) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0x3f gives "3" and then "f".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

}  // namespace notice_server
