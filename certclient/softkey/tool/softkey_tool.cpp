// softkey-tool: makes and inspects the key store of the software certificate
// component, so that a demo or a test bench needs no other PKI tooling.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cert_crypto.h"
#include "cert_ops.h"
#include "key_store.h"
#include "option_messages.h"
#include "store_files.h"
#include "text.h"

namespace tarvel::softkey {
namespace {

constexpr char kUsage[] =
    "Usage: softkey-tool [--store DIR] COMMAND [ARGUMENTS]\n"
    "   or: softkey-tool -h | --help | --version\n"
    "\n"
    "The key store is DIR, else $WENDLE_SOFTKEY_DIR, else $XDG_DATA_HOME/Tarvel/SoftKey,\n"
    "else $HOME/.local/share/Tarvel/SoftKey.\n"
    "\n"
    "Commands:\n"
    "  add-device DEVICE KEY-ID\n"
    "      create a device (or change its key identifier)\n"
    "  import DEVICE NAME CERT.pem [KEY.pem] [--force]\n"
    "      store a user certificate (and its private key) on a device\n"
    "  issue DEVICE NAME --cn TEXT [--uid TEXT] [--key ec|rsa|sm2] [--days N]\n"
    "        [--ca CA.pem --ca-key CA.key.pem] [--force]\n"
    "      generate a key and a user certificate on a device, self-issued or\n"
    "      issued by the given CA; --uid sets extension 1.2.86.11.7.1.8\n"
    "  make-ca OUT --cn TEXT [--key ec|rsa|sm2] [--days N] [--trust] [--force]\n"
    "      generate a CA into OUT.pem and OUT.key.pem; --trust adds it to the\n"
    "      trust store\n"
    "  trust CA.pem [--name NAME] [--crl CRL.pem]\n"
    "      add CA certificates (and a CRL) to the trust store\n"
    "  export CERT-ID\n"
    "      print a user certificate (\"SK/<device>/<name>\") as base64 DER\n"
    "  list\n"
    "      show devices, key identifiers, user certificates and trust files\n"
    "\n"
    "An existing certificate and key are replaced only with --force.\n";

struct Command {
  std::string name;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // flags hold ""
};

const std::set<std::string> kValueOptions = {"--store", "--cn",     "--uid",  "--key", "--days",
                                             "--ca",    "--ca-key", "--name", "--crl"};
const std::set<std::string> kFlags = {"--trust", "--force", "--help", "--version"};

int Fail(const std::string& message) {
  std::fprintf(stderr, "softkey-tool: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "softkey-tool: %s\nsee 'softkey-tool --help'\n", message.c_str());
  return 2;
}

// An existing certificate or key is replaced only with --force.
bool MayReplace(const Command& command, bool exists, const std::string& what,
                std::string* error) {
  if (!exists || command.options.count("--force") != 0) return true;
  *error = what + " exists already: give --force to replace it";
  return false;
}

bool ReadInput(const std::string& path, std::string* content, std::string* error) {
  if (!ReadSmallFile(path, 1 << 20, content)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool CheckOptions(const Command& command, const std::set<std::string>& allowed,
                  std::string* error) {
  for (const auto& [name, value] : command.options) {
    if (name != "--store" && allowed.count(name) == 0) {
      *error = name + " does not go with " + command.name;
      return false;
    }
  }
  return true;
}

std::string Option(const Command& command, const std::string& name) {
  auto it = command.options.find(name);
  return it == command.options.end() ? std::string() : it->second;
}

bool ParseDays(const Command& command, int64_t fallback, int64_t* seconds, std::string* error) {
  std::string text = Option(command, "--days");
  if (text.empty()) {
    *seconds = fallback * 86400;
    return true;
  }
  char* end = nullptr;
  long long days = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || days < 1 || days > 36500) {
    *error = "--days wants a number of days from 1 to 36500";
    return false;
  }
  *seconds = days * 86400;
  return true;
}

bool ParseKeyType(const Command& command, KeyType* type, std::string* error) {
  std::string name = Option(command, "--key");
  if (name.empty()) name = "ec";
  std::optional<KeyType> parsed = KeyTypeFromName(name);
  if (!parsed) {
    *error = "--key is ec, rsa or sm2";
    return false;
  }
  *type = *parsed;
  return true;
}

bool RequireDevice(const KeyStore& store, const std::string& device, std::string* error) {
  std::string key_id;
  if (!IsSafeName(device) || !store.ReadKeyId(device, &key_id)) {
    *error = "no device " + device + " in " + store.root() + " (use add-device first)";
    return false;
  }
  return true;
}

bool UsableCertName(const std::string& name, std::string* error) {
  if (!IsSafeName(name) || name.ends_with(".key")) {
    *error = "not a usable certificate name: " + name;
    return false;
  }
  return true;
}

int AddDevice(const KeyStore& store, const Command& command) {
  std::string error;
  if (command.positional.size() != 2) return UsageError("add-device wants DEVICE KEY-ID");
  if (!CheckOptions(command, {}, &error)) return UsageError(error);
  if (!store.WriteKeyId(command.positional[0], command.positional[1], &error)) return Fail(error);
  std::printf("device %s, key id %s\n", command.positional[0].c_str(),
              command.positional[1].c_str());
  return 0;
}

int Import(const KeyStore& store, const Command& command) {
  std::string error;
  if (command.positional.size() < 3 || command.positional.size() > 4) {
    return UsageError("import wants DEVICE NAME CERT.pem [KEY.pem]");
  }
  if (!CheckOptions(command, {"--force"}, &error)) return UsageError(error);
  const std::string& device = command.positional[0];
  const std::string& name = command.positional[1];
  if (!RequireDevice(store, device, &error) || !UsableCertName(name, &error)) return Fail(error);
  std::string existing;
  if (!MayReplace(command, store.ReadUserCert(device, name, &existing),
                  "the certificate " + MakeCertId(device, name), &error)) {
    return Fail(error);
  }
  std::string cert_pem, key_pem;
  if (!ReadInput(command.positional[2], &cert_pem, &error)) return Fail(error);
  std::vector<CertPtr> certs = ParsePemCertificates(cert_pem);
  if (certs.empty()) return Fail(command.positional[2] + " holds no PEM certificate");
  if (command.positional.size() == 4) {
    if (!ReadInput(command.positional[3], &key_pem, &error)) return Fail(error);
    PKeyPtr key = ParsePrivateKeyPem(key_pem);
    if (!key) return Fail(command.positional[3] + " holds no unencrypted PEM private key");
    if (!KeyMatchesCertificate(certs.front().get(), key.get())) {
      return Fail("the key does not belong to the certificate");
    }
    key_pem = PrivateKeyPem(key.get());
  }
  if (!store.WriteUserCert(device, name, CertificatePem(certs.front().get()), key_pem, &error)) {
    return Fail(error);
  }
  std::printf("%s\n", MakeCertId(device, name).c_str());
  return 0;
}

int Issue(const KeyStore& store, const Command& command) {
  std::string error;
  if (command.positional.size() != 2) return UsageError("issue wants DEVICE NAME");
  if (!CheckOptions(command, {"--cn", "--uid", "--key", "--days", "--ca", "--ca-key", "--force"},
                    &error)) {
    return UsageError(error);
  }
  const std::string& device = command.positional[0];
  const std::string& name = command.positional[1];
  if (!RequireDevice(store, device, &error) || !UsableCertName(name, &error)) return Fail(error);
  std::string existing;
  if (!MayReplace(command, store.ReadUserCert(device, name, &existing),
                  "the certificate " + MakeCertId(device, name), &error)) {
    return Fail(error);
  }
  CertRequest request;
  request.common_name = Option(command, "--cn");
  if (request.common_name.empty()) return UsageError("issue wants --cn");
  if (command.options.count("--uid") != 0) request.unique_id = Option(command, "--uid");
  KeyType type;
  if (!ParseKeyType(command, &type, &error) ||
      !ParseDays(command, 365, &request.not_after_offset, &error)) {
    return UsageError(error);
  }
  std::string ca_path = Option(command, "--ca");
  std::string ca_key_path = Option(command, "--ca-key");
  if (ca_path.empty() != ca_key_path.empty()) return UsageError("--ca and --ca-key go together");
  CertPtr ca;
  PKeyPtr ca_key;
  if (!ca_path.empty()) {
    std::string ca_pem, ca_key_pem;
    if (!ReadInput(ca_path, &ca_pem, &error) || !ReadInput(ca_key_path, &ca_key_pem, &error)) {
      return Fail(error);
    }
    std::vector<CertPtr> certs = ParsePemCertificates(ca_pem);
    ca_key = ParsePrivateKeyPem(ca_key_pem);
    if (certs.empty() || !ca_key) return Fail("cannot read the CA certificate or its key");
    ca = std::move(certs.front());
    if (!KeyMatchesCertificate(ca.get(), ca_key.get())) {
      return Fail("the CA key does not belong to the CA certificate");
    }
  }
  PKeyPtr key = GenerateKey(type);
  if (!key) return Fail("cannot generate the key");
  CertPtr cert = IssueCertificate(request, key.get(), ca.get(), ca_key.get());
  if (!cert) return Fail("cannot make the certificate");
  if (!store.WriteUserCert(device, name, CertificatePem(cert.get()), PrivateKeyPem(key.get()),
                           &error)) {
    return Fail(error);
  }
  std::printf("%s\n", MakeCertId(device, name).c_str());
  return 0;
}

int MakeCa(const KeyStore& store, const Command& command) {
  std::string error;
  if (command.positional.size() != 1) return UsageError("make-ca wants OUT");
  if (!CheckOptions(command, {"--cn", "--key", "--days", "--trust", "--force"}, &error)) {
    return UsageError(error);
  }
  const std::string& out = command.positional[0];
  std::string existing;
  bool exists = ReadSmallFile(out + ".pem", 1 << 20, &existing) ||
                ReadSmallFile(out + ".key.pem", 1 << 20, &existing);
  if (!MayReplace(command, exists, out + ".pem or " + out + ".key.pem", &error)) return Fail(error);
  CertRequest request;
  request.is_ca = true;
  request.common_name = Option(command, "--cn");
  if (request.common_name.empty()) return UsageError("make-ca wants --cn");
  KeyType type;
  if (!ParseKeyType(command, &type, &error) ||
      !ParseDays(command, 3650, &request.not_after_offset, &error)) {
    return UsageError(error);
  }
  PKeyPtr key = GenerateKey(type);
  if (!key) return Fail("cannot generate the key");
  CertPtr cert = IssueCertificate(request, key.get(), nullptr, nullptr);
  if (!cert) return Fail("cannot make the certificate");
  std::string pem = CertificatePem(cert.get());
  if (!WriteFileAtomically(out + ".key.pem", PrivateKeyPem(key.get()), 0600, &error) ||
      !WriteFileAtomically(out + ".pem", pem, 0644, &error)) {
    return Fail(error);
  }
  std::printf("%s.pem\n%s.key.pem\n", out.c_str(), out.c_str());
  if (command.options.count("--trust") != 0) {
    std::string base = out.substr(out.rfind('/') == std::string::npos ? 0 : out.rfind('/') + 1);
    if (!store.WriteTrustFile(base, pem, false, &error)) return Fail(error);
    std::printf("trusted as %s/%s.pem\n", store.TrustDir().c_str(), base.c_str());
  }
  return 0;
}

int Trust(const KeyStore& store, const Command& command) {
  std::string error;
  if (command.positional.size() != 1) return UsageError("trust wants CA.pem");
  if (!CheckOptions(command, {"--name", "--crl"}, &error)) return UsageError(error);
  const std::string& path = command.positional[0];
  std::string name = Option(command, "--name");
  if (name.empty()) {
    name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name.ends_with(".pem")) name.resize(name.size() - 4);
  }
  std::string pem;
  if (!ReadInput(path, &pem, &error)) return Fail(error);
  std::vector<CertPtr> certs = ParsePemCertificates(pem);
  if (certs.empty()) return Fail(path + " holds no PEM certificate");
  std::string clean;
  for (const CertPtr& cert : certs) clean += CertificatePem(cert.get());
  if (!store.WriteTrustFile(name, clean, false, &error)) return Fail(error);
  std::printf("%s/%s.pem\n", store.TrustDir().c_str(), name.c_str());
  std::string crl_path = Option(command, "--crl");
  if (!crl_path.empty()) {
    std::string crl;
    if (!ReadInput(crl_path, &crl, &error)) return Fail(error);
    if (ParsePemCrls(crl).empty()) return Fail(crl_path + " holds no PEM CRL");
    if (!store.WriteTrustFile(name, crl, true, &error)) return Fail(error);
    std::printf("%s/%s.crl.pem\n", store.TrustDir().c_str(), name.c_str());
  }
  return 0;
}

int Export(const KeyStore& store, const Command& command) {
  std::string error;
  if (command.positional.size() != 1) return UsageError("export wants CERT-ID");
  if (!CheckOptions(command, {}, &error)) return UsageError(error);
  std::string device, name, pem;
  if (!ParseCertId(command.positional[0], &device, &name)) {
    return Fail("a certificate identifier is SK/<device>/<name>");
  }
  std::vector<CertPtr> certs;
  if (store.ReadUserCert(device, name, &pem)) certs = ParsePemCertificates(pem);
  if (certs.empty()) return Fail("no certificate " + command.positional[0]);
  std::printf("%s\n", Base64Encode(CertificateDer(certs.front().get())).c_str());
  return 0;
}

int List(const KeyStore& store, const Command& command) {
  std::string error;
  if (!command.positional.empty()) return UsageError("list takes no arguments");
  if (!CheckOptions(command, {}, &error)) return UsageError(error);
  std::printf("store %s\n", store.root().c_str());
  std::vector<UserCertFile> certs = store.ListUserCerts();
  for (const std::string& device : store.ListDevices()) {
    std::string key_id;
    bool has_id = store.ReadKeyId(device, &key_id);
    std::printf("device %s  key id %s\n", device.c_str(), has_id ? key_id.c_str() : "(none)");
    for (const UserCertFile& file : certs) {
      if (file.device != device) continue;
      std::vector<CertPtr> parsed = ParsePemCertificates(file.pem);
      if (parsed.empty()) {
        std::printf("  %s  (unreadable)\n", MakeCertId(file.device, file.name).c_str());
        continue;
      }
      std::optional<std::string> uid = ExtensionText(parsed.front().get(), kUniqueIdOid);
      std::printf("  %s  CN=%s%s%s\n", MakeCertId(file.device, file.name).c_str(),
                  SubjectCommonName(parsed.front().get()).c_str(),
                  uid && !uid->empty() ? "  uid=" : "", uid ? uid->c_str() : "");
    }
  }
  for (bool crl : {false, true}) {
    for (const std::string& pem : store.ReadTrustFiles(crl)) {
      if (crl) {
        std::printf("trust CRL (%zu)\n", ParsePemCrls(pem).size());
        continue;
      }
      for (const CertPtr& cert : ParsePemCertificates(pem)) {
        std::printf("trust CN=%s\n", SubjectCommonName(cert.get()).c_str());
      }
    }
  }
  return 0;
}

// Options anywhere among the arguments (getopt_long), "--name" as the key of
// each; the first other argument is the command, the rest its arguments.
bool ParseArguments(int argc, char** argv, Command* command, std::string* error) {
  std::vector<std::string> names;
  std::vector<option> options;
  for (const auto* set : {&kValueOptions, &kFlags}) {
    for (const std::string& name : *set) names.push_back(name.substr(2));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    bool takes_value = kValueOptions.count("--" + names[i]) != 0;
    options.push_back({names[i].c_str(), takes_value ? required_argument : no_argument, nullptr,
                       static_cast<int>(256 + i)});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;
  optind = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1) {
    if (opt == 'h') {
      command->options["--help"] = "";
    } else if (opt >= 256) {
      command->options["--" + names[static_cast<size_t>(opt - 256)]] = optarg != nullptr ? optarg : "";
    } else {
      *error = wendle_options::OptionError(argv, optind, optopt, opt == ':');
      return false;
    }
  }
  for (int i = optind; i < argc; ++i) {
    if (command->name.empty()) {
      command->name = argv[i];
    } else {
      command->positional.push_back(argv[i]);
    }
  }
  return true;
}

int Run(int argc, char** argv) {
  Command command;
  std::string error;
  if (!ParseArguments(argc, argv, &command, &error)) return UsageError(error);
  if (command.options.count("--help") != 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command.options.count("--version") != 0) {
    std::printf("softkey-tool %s\n", WENDLE_VERSION);
    return 0;
  }
  if (command.name.empty()) return UsageError("no command given");
  std::string root = Option(command, "--store");
  if (root.empty()) root = StoreDirFromEnvironment();
  if (root.empty()) return Fail("no key store: give --store or set WENDLE_SOFTKEY_DIR");
  KeyStore store(root);

  static const std::map<std::string, int (*)(const KeyStore&, const Command&)> kCommands = {
      {"add-device", AddDevice}, {"import", Import}, {"issue", Issue}, {"make-ca", MakeCa},
      {"trust", Trust},          {"export", Export}, {"list", List}};
  auto it = kCommands.find(command.name);
  if (it == kCommands.end()) return UsageError("unknown command " + command.name);
  return it->second(store, command);
}

}  // namespace
}  // namespace tarvel::softkey

int main(int argc, char** argv) {
  try {
    return tarvel::softkey::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "softkey-tool: %s\n", e.what());
    return 1;
  }
}
