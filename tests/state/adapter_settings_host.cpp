// A stand-in host process for the adapter settings file: it finds
// "quillane.ini" beside its own executable, as the library does inside a
// real host, and prints what it reads.
//
//   state_adapter_settings_host path        prints "path=<settings file>"
//   state_adapter_settings_host get         prints "url=<url>" and "cert=<cert>"
//   state_adapter_settings_host set <cert>  writes the certificate
#include <cstdio>
#include <cstring>

#include "platform/env.h"
#include "state/adapter_settings.h"
#include "zandor_log.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto env = wendle::Env::NewPlatformEnv();
  LogInitializeA("WendleBusiness");
  int status = 0;
  if (std::strcmp(argv[1], "path") == 0) {
    std::printf("path=%s\n", wendle::GetCertQuillaneConfigFile(env.get()).c_str());
  } else if (std::strcmp(argv[1], "get") == 0) {
    std::string url = "unset";
    std::string cert = "unset";
    wendle::GetAdapterUrlConfig(env.get(), &url, &cert);
    std::printf("url=%s\ncert=%s\n", url.c_str(), cert.c_str());
  } else if (std::strcmp(argv[1], "set") == 0 && argc == 3) {
    std::printf("written=%d\n", wendle::SetAdapterCertConfig(env.get(), argv[2]) ? 1 : 0);
  } else {
    status = 2;
  }
  LogFlushA();
  return status;
}
