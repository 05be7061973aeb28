// The certificate unique identifier of the certificate on a USB key.
#ifndef WENDLE_CERT_CERT_UNIQUE_ID_H_
#define WENDLE_CERT_CERT_UNIQUE_ID_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// Looks through the component's user list for the certificates of the key
// |key_id|; the identifier of the last one that yields a text replaces
// |*unique_id| (the caller passes it empty and judges by it alone).
// Returns -1 when the component cannot be created, otherwise 0.
int GetCertUniqueIDFromUsbKey(Env* env, const std::string& key_id, std::string* unique_id);

}  // namespace wendle

#endif  // WENDLE_CERT_CERT_UNIQUE_ID_H_
