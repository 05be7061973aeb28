// One HTTP GET (over libcurl, or WinHTTP on Windows), from settings and headers to a result code and
// the response body.
#ifndef ULVAR_EXCHANGE_H_
#define ULVAR_EXCHANGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace ulvar {

struct HeaderField {
  std::string name;
  std::string value;
};

struct ExchangeResult {
  // ULVAR_OK for a 2xx status, the status itself for 300-599, otherwise one
  // of the ULVAR_E_* codes.
  int code = 0;
  // Whether a response arrived (any status); |body| is its body then, and
  // empty otherwise.
  bool has_response = false;
  std::string body;
};

// Makes the request URL from "ServerHost": it must start with "http://" or
// "https://" (any case) and have something after it. Bytes that may not
// stand in a URL as they are (blanks, control bytes, bytes above 0x7E) are
// percent-encoded, so a query such as "&lastTime=2024-05-01 10:00:00" goes
// out as written. Returns ULVAR_OK or ULVAR_E_BAD_URL.
int MakeRequestUrl(std::string_view server_host, std::string* url);

// Sets up the transfer library once per process, on the first context.
// Returns ULVAR_OK or ULVAR_E_TRANSPORT.
int InitTransferLibrary();

// Sends a GET with |headers| and waits for the whole response. Follows no
// redirect. Never throws.
ExchangeResult PerformGet(const ExchangeSettings& settings,
                          const std::vector<HeaderField>& headers);

}  // namespace ulvar

#endif  // ULVAR_EXCHANGE_H_
