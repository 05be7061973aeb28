// Filling the key store (softkey-tool): the layout of key_store.cpp, written
// with the platform's MakeDirectories and WriteFileAtomically. Built only
// where the store is written (Linux); the components only read it.
#include "key_store.h"
#include "store_files.h"
#include "text.h"

namespace tarvel::softkey {

bool KeyStore::WriteKeyId(std::string_view device, std::string_view key_id,
                          std::string* error) const {
  if (!IsSafeName(device)) {
    *error = "not a usable device name: " + std::string(device);
    return false;
  }
  if (key_id.find_first_of("\r\n") != std::string_view::npos) {
    *error = "a key identifier is one line";
    return false;
  }
  if (!MakeDirectories(CertsDir(device), error)) return false;
  std::string line(key_id);
  line += '\n';
  return WriteFileAtomically(KeyIdPath(device), line, 0644, error);
}

bool KeyStore::WriteUserCert(std::string_view device, std::string_view name,
                             std::string_view cert_pem, std::string_view key_pem,
                             std::string* error) const {
  if (!IsSafeName(device) || !IsSafeName(name)) {
    *error = "not a usable device or certificate name";
    return false;
  }
  if (!MakeDirectories(CertsDir(device), error)) return false;
  if (!key_pem.empty() &&
      !WriteFileAtomically(UserCertPath(device, name, true), key_pem, 0600, error)) {
    return false;
  }
  return WriteFileAtomically(UserCertPath(device, name, false), cert_pem, 0644, error);
}

bool KeyStore::WriteTrustFile(std::string_view name, std::string_view pem, bool crl,
                              std::string* error) const {
  if (!IsSafeName(name)) {
    *error = "not a usable file name: " + std::string(name);
    return false;
  }
  if (!MakeDirectories(TrustDir(), error)) return false;
  return WriteFileAtomically(TrustFilePath(name, crl), pem, 0644, error);
}

}  // namespace tarvel::softkey
