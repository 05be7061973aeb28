#include "state/adapter_settings.h"

#include <memory>

#include "platform/log.h"
#include "platform/rewrite_lock.h"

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

bool SetAdapterCertConfig(Env* env, const std::string& cert) {
  std::string path = GetCertQuillaneConfigFile(env);
  if (path.empty()) {
    WENDLE_LOG(3, "[SetAdapterCertConfig]not get quillane.ini path");
    return false;
  }
  std::unique_ptr<FileLock> lock = LockForRewrite(env, path, "SetAdapterCertConfig");
  if (lock == nullptr) return false;
  // Only the existing file is changed. A certificate holding a line break is
  // refused by the INI writer and logged as a failed write.
  std::string error;
  if (env->WriteProfileString(path, kSection, kAdapterServerCert, cert, &error)) {
    WENDLE_LOG(1, "[SetAdapterCertConfig]WritePrivateProfileString ok");
    return true;
  }
  WENDLE_LOG(3, "[SetAdapterCertConfig]WritePrivateProfileString error");
  WENDLE_LOG(3, "[SetAdapterCertConfig]%s not written to %s, %s.", kAdapterServerCert,
             path.c_str(), error.c_str());
  return false;
}

bool IsStorableAdapterCert(Env* env, const std::string& cert, std::string* why) {
  return env->IsWritableProfileEntry(kSection, kAdapterServerCert, cert, why);
}

}  // namespace wendle
