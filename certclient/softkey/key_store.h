// The key store folder of the software certificate component (the layout is
// described in README.md):
//
//   <store>/devices/<device>/keyid.txt            the device's key identifier
//   <store>/devices/<device>/certs/<name>.pem      a user certificate
//   <store>/devices/<device>/certs/<name>.key.pem  its private key (mode 0600)
//   <store>/trust/<file>.pem                       trusted CA certificates
//   <store>/trust/<file>.crl.pem                   CRLs
//
// Reading never fails hard: a missing, unreadable, oversized or oddly named
// entry is passed over. The layout and the reading are one implementation
// for both platforms (key_store.cpp), over the platform's file calls of
// store_files.h.
#ifndef TARVEL_SOFTKEY_KEY_STORE_H_
#define TARVEL_SOFTKEY_KEY_STORE_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarvel::softkey {

// The prefix of every certificate identifier: "SK/<device>/<name>".
inline constexpr std::string_view kCertIdPrefix = "SK";

std::string MakeCertId(std::string_view device, std::string_view name);
// Splits "SK/<device>/<name>"; false unless both names are safe (IsSafeName).
bool ParseCertId(std::string_view id, std::string* device, std::string* name);

// The store folder from the settings. Empty when none of them is set.
//   Linux: WENDLE_SOFTKEY_DIR, else $XDG_DATA_HOME/Tarvel/SoftKey (an
//          absolute XDG_DATA_HOME only), else $HOME/.local/share/Tarvel/SoftKey.
//   Windows: WENDLE_SOFTKEY_DIR, else the user's local application-data
//          folder's Tarvel\SoftKey.
// Each platform's store_files_*.cpp defines it.
std::string StoreDirFromEnvironment();

struct UserCertFile {
  std::string device;
  std::string name;
  std::string pem;  // the file's content
};

class KeyStore {
 public:
  explicit KeyStore(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }

  // Every user certificate file, ordered by device then name.
  std::vector<UserCertFile> ListUserCerts() const;
  // Device names (safe names only), in order.
  std::vector<std::string> ListDevices() const;

  // The key identifier of |device|: the first line of keyid.txt without its
  // line end and surrounding blanks. False for an unsafe name or a device
  // without a readable keyid.txt.
  bool ReadKeyId(std::string_view device, std::string* key_id) const;
  // The PEM text of a user certificate; false when absent or unsafe names.
  bool ReadUserCert(std::string_view device, std::string_view name, std::string* pem) const;
  // Contents of the trust store's certificate files (|crls| false) or CRL
  // files (|crls| true), ordered by file name.
  std::vector<std::string> ReadTrustFiles(bool crls) const;

  // Writing, for softkey-tool (key_store_write.cpp; built where the store is
  // written, which is Linux). Each gives false with a message in |error|.
  // Folders are made with mode 0700, private keys written with mode 0600;
  // every file is replaced atomically.
  bool WriteKeyId(std::string_view device, std::string_view key_id, std::string* error) const;
  bool WriteUserCert(std::string_view device, std::string_view name, std::string_view cert_pem,
                     std::string_view key_pem, std::string* error) const;
  bool WriteTrustFile(std::string_view name, std::string_view pem, bool crl,
                      std::string* error) const;

  // The paths of the layout. The names are not checked here.
  std::string DeviceDir(std::string_view device) const;
  std::string CertsDir(std::string_view device) const;
  std::string KeyIdPath(std::string_view device) const;
  // <name>.pem, or <name>.key.pem for the private key (|key| true).
  std::string UserCertPath(std::string_view device, std::string_view name, bool key) const;
  std::string TrustDir() const;
  // <name>.pem, or <name>.crl.pem for CRLs (|crl| true).
  std::string TrustFilePath(std::string_view name, bool crl) const;

 private:
  std::string root_;
};

}  // namespace tarvel::softkey

#endif  // TARVEL_SOFTKEY_KEY_STORE_H_
