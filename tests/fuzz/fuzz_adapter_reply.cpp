// The adapter's reply: its parse, and what the handling of a reply stores,
// with the signature and certificate checks passed by a scripted component.
//
// Input: the reply; optionally "\n@@\n" and "refuse" (the component then
// rejects the signature).
//
// Properties:
//   - a reply that does not parse, or whose signature is refused (by the
//     component or before it), changes no file;
//   - a reply carrying a value that its INI file refuses (a line break, a
//     lead byte at the end) changes no file;
//   - every value the handling stores reads back from its INI file as the
//     INI rules give back a written value (blanks at the ends and one pair
//     of surrounding quotes taken off, cut to the reader's buffer);
//   - nothing is stored but the renewed adapter certificate, the notice
//     server's URL and certificate, and the day's record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "ini_read_back.h"
#include "memory_env.h"
#include "platform/posix/ini_text.h"
#include "scripted_component.h"
#include "server/adapter_reply.h"
#include "state/cache_head_file.h"

namespace wendle::fuzz {
namespace {

constexpr char kSettingsPath[] = "/mem/bin/quillane.ini";
constexpr char kSettings[] = "[WLAN]\nAdapterAdress=http://127.0.0.1/adapter\nAdapterServerCert=OLDCERT\n";
constexpr char kUniqueId[] = "WENDLE-UID-0001";

// Whether the value of |key| of |section| in |path| reads back as writing
// |value| should leave it.
void CheckStored(test::MemoryEnv* env, const std::string& path, const std::string& section,
                 const std::string& key, const std::string& value, size_t buffer_size) {
  const std::string stored = env->ReadProfileString(path, section, key, buffer_size);
  const std::string expected = IniReadBack(value, buffer_size);
  Check(stored == expected, "a stored value reads back as it was written",
        path + " [" + section + "] " + key + "\nwritten " + Quote(value) + "\nread " +
            Quote(stored) + "\nexpected " + Quote(expected) + "\nfile " +
            Quote(env->File(path).value_or("")));
}

void Run(std::string_view input) {
  const std::vector<std::string> parts = SplitParts(input, 2);
  const std::string& reply = parts[0];
  const bool accept = parts[1] != "refuse";

  test::ScriptedComponent component;
  component.OnBool("SOF_VerifySignedData", accept);
  component.OnInt("SetUserConfig", 0);
  component.OnInt("SOF_ValidateCert", 0);
  component.OnText("SOF_GetCertEntity", "CN=Wendle Test Adapter");

  test::MemoryEnv env;
  env.SetFile(kSettingsPath, kSettings);
  const std::string dir = env.CacheDir();
  const std::string head = CacheHeadFilePath(dir);
  const auto files_before = env.Files();

  std::string url;
  std::string cert;
  std::string new_cert;
  std::string sign_value;
  const int parsed = ParseAdapterRetContent(reply, &url, &cert, &new_cert, &sign_value);
  CopeWithAdapterRetContent(&env, kUniqueId, reply, dir, 1, "OLDCERT");

  // The library may refuse the signed text before the component sees it.
  const bool verified = accept && !component.CallsOf("SOF_VerifySignedData").empty();
  if (!verified || parsed != 0) {
    Check(env.Files() == files_before, "a refused or unparsed reply changes no file",
          "verified " + std::to_string(verified) + ", parse result " + std::to_string(parsed));
    return;
  }
  for (const auto& [name, bytes] : env.Files()) {
    Check(name == kSettingsPath || name == head || files_before.count(name) != 0,
          "an adapter reply stores only into the settings and the cache head file", name);
  }
  // A value that its file refuses refuses the reply before the first write.
  auto writable = [](const char* section, const char* key, const std::string& value) {
    return IsWritableIniEntry(section, key, value, IniCharset::kCodePage936);
  };
  const bool storable = (new_cert.empty() || writable("WLAN", "AdapterServerCert", new_cert)) &&
                        (url.empty() || (writable("AdapterCacheData", "NoticeServerURL", url) &&
                                         writable("AdapterCacheData", "NoticeServerCert", cert)));
  if (!storable) {
    Check(env.Files() == files_before, "a reply with a value its file refuses changes no file",
          Quote(url) + "\n" + Quote(cert) + "\n" + Quote(new_cert));
    return;
  }
  if (!new_cert.empty()) {
    CheckStored(&env, kSettingsPath, "WLAN", "AdapterServerCert", new_cert, 2600);
  } else {
    Check(env.File(kSettingsPath) == kSettings, "without a renewed certificate the settings stay",
          Quote(env.File(kSettingsPath).value_or("")));
  }
  if (!url.empty()) {
    CheckStored(&env, head, "AdapterCacheData", "NoticeServerURL", url, 2600);
    CheckStored(&env, head, "AdapterCacheData", "NoticeServerCert", cert, 2600);
  } else {
    Check(!env.File(head).has_value(), "without a URL no notice server is recorded",
          Quote(env.File(head).value_or("")));
  }
}

}  // namespace
}  // namespace wendle::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wendle::fuzz::InitFuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wendle::fuzz::Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
