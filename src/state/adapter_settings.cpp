#include "state/adapter_settings.h"

#include "platform/log.h"

namespace wendle {
namespace {

constexpr char kSettingsFileName[] = "quillane.ini";
constexpr char kDataFolderName[] = "data";
constexpr char kSection[] = "WLAN";
constexpr char kAdapterAdress[] = "AdapterAdress";
constexpr char kAdapterServerCert[] = "AdapterServerCert";
constexpr size_t kValueBufferSize = 2600;
// The module path is taken into a buffer of 260 characters; a longer one
// would come back cut and name the wrong folder.
constexpr size_t kModulePathBufferSize = 260;

}  // namespace

std::string GetCertQuillaneConfigFile(Env* env) {
  std::string module_path;
  if (!env->GetHostExecutablePath(&module_path) || module_path.empty() ||
      module_path.size() >= kModulePathBufferSize) {
    return {};
  }
  WENDLE_LOG(1, "[GetCertQuillaneConfigFile: Module path %s]", module_path.c_str());

  size_t last = module_path.rfind(kPathSeparator);
  if (last == std::string::npos) return {};
  std::string dir = module_path.substr(0, last);

  std::string beside = dir + kPathSeparator + kSettingsFileName;
  if (env->FileExists(beside)) return beside;
  std::string in_data = dir + kPathSeparator + kDataFolderName + kPathSeparator + kSettingsFileName;
  if (env->FileExists(in_data)) return in_data;
  return {};
}

void GetAdapterUrlConfig(Env* env, std::string* url, std::string* cert) {
  url->clear();
  cert->clear();
  std::string path = GetCertQuillaneConfigFile(env);
  if (path.empty()) {
    WENDLE_LOG(3, "[GetAdapterUrlConfig]not get quillane.ini path");
    return;
  }
  WENDLE_LOG(1, "[GetAdapterUrlConfig]quillane.ini path,%s", path.c_str());
  *url = env->ReadProfileString(path, kSection, kAdapterAdress, kValueBufferSize);
  *cert = env->ReadProfileString(path, kSection, kAdapterServerCert, kValueBufferSize);
}

void SetAdapterCertConfig(Env* env, const std::string& cert) {
  std::string path = GetCertQuillaneConfigFile(env);
  if (path.empty()) {
    WENDLE_LOG(3, "[SetAdapterCertConfig]not get quillane.ini path");
    return;
  }
  // Only the existing file is changed. A certificate holding a line break is
  // refused by the INI writer and logged as a failed write.
  if (env->WriteProfileString(path, kSection, kAdapterServerCert, cert)) {
    WENDLE_LOG(1, "[SetAdapterCertConfig]WritePrivateProfileString ok");
  } else {
    WENDLE_LOG(3, "[SetAdapterCertConfig]WritePrivateProfileString error");
  }
}

}  // namespace wendle
