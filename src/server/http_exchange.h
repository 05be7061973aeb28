// One HTTP exchange with the adapter or the notice server through the
// client's HTTP library: a fresh context, one request, the context ended.
#ifndef WENDLE_SERVER_HTTP_EXCHANGE_H_
#define WENDLE_SERVER_HTTP_EXCHANGE_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// Runs one request on |context|, with header "CertHash" when |cert_hash| is
// not null. The reply is the body up to its first zero byte. Returns 0, or
// the nonzero code of the failing HTTP library call.
int ConnectServer(int context, const std::string* cert_hash, std::string* reply);

// Asks the adapter at |url|, sending the hash of |adapter_cert|. Returns 0
// when a reply was obtained (a refusal with 403 gives 0 and an empty reply),
// otherwise -1.
int ConnectAdapter(Env* env, const std::string& url, const std::string& adapter_cert,
                   std::string* reply);

// Asks the notice server at |url|. Returns 0 or -1 as ConnectAdapter.
int ConnectMsgServer(const std::string& url, std::string* reply);

}  // namespace wendle

#endif  // WENDLE_SERVER_HTTP_EXCHANGE_H_
