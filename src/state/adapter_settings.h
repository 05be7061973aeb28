// The adapter settings file "quillane.ini" of the sibling product, beside the
// host's executable or in the "data" folder beside it. Section "WLAN" holds
// "AdapterAdress" (the adapter's URL) and "AdapterServerCert". The library
// never creates this file.
#ifndef WENDLE_STATE_ADAPTER_SETTINGS_H_
#define WENDLE_STATE_ADAPTER_SETTINGS_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// The settings file's path, or "" when there is none.
std::string GetCertQuillaneConfigFile(Env* env);

// The adapter URL and certificate; each "" when it cannot be read.
void GetAdapterUrlConfig(Env* env, std::string* url, std::string* cert);

// Replaces "AdapterServerCert" in the settings file, when there is one,
// holding the file's rewrite lock, and logs whether the write succeeded.
// Returns whether it was written: false without a settings file, without the
// lock, and when the write failed (a certificate holding a line break is not
// written), each logged at level 3 with the reason.
bool SetAdapterCertConfig(Env* env, const std::string& cert);

// Whether SetAdapterCertConfig's write takes |cert| in any settings file:
// the INI writer's refusal rules (Env::IsWritableProfileEntry). When not,
// *why (when not null) says why in a short phrase.
bool IsStorableAdapterCert(Env* env, const std::string& cert, std::string* why);

}  // namespace wendle

#endif  // WENDLE_STATE_ADAPTER_SETTINGS_H_
