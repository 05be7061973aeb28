// The hash of the adapter certificate sent as header "CertHash".
#ifndef WENDLE_CERT_CERT_HASH_H_
#define WENDLE_CERT_CERT_HASH_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// Asks the component for the hash of |cert| (base64 text, decoded by the
// component). Returns 0 with |*hash| set, otherwise -1.
int Base64DecodeAndHashServerCert(Env* env, const std::string& cert, std::string* hash);

}  // namespace wendle

#endif  // WENDLE_CERT_CERT_HASH_H_
