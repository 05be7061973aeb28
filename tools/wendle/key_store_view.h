// The software certificate component's key store, as wendle looks at it to
// tell why no certificate of a key id was found: no store, no device with
// that key id, or a device without a user certificate.
#ifndef WENDLE_TOOLS_WENDLE_KEY_STORE_VIEW_H_
#define WENDLE_TOOLS_WENDLE_KEY_STORE_VIEW_H_

#include <string>

namespace wendle_tool {

// Whether the certificate component in use is the software component (no
// WENDLE_CERT_COMPONENT, or one naming libTarvelSoftKey.so): only then do
// the key store and the component's codes below mean anything.
bool SoftwareComponentInUse();

// Why the key store (see KeyStore()) offers no certificate for |key_id|: a
// sentence naming the store and what to do, or empty when a device with
// that key id holds a user certificate (the reason lies elsewhere then).
std::string KeyStoreProblem(const std::string& key_id);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_KEY_STORE_VIEW_H_
