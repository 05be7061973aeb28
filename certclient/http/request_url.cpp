// The request URL made from the "ServerHost" setting, the same on every system.
#include <string>
#include <string_view>

#include "exchange.h"
#include "ulvar.h"

namespace ulvar {
namespace {

// Only |text| is lowered, so |prefix| must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

int MakeRequestUrl(std::string_view server_host, std::string* url) {
  size_t scheme_length = 0;
  if (StartsWithNoCase(server_host, "http://")) {
    scheme_length = 7;
  } else if (StartsWithNoCase(server_host, "https://")) {
    scheme_length = 8;
  } else {
    return ULVAR_E_BAD_URL;
  }
  if (server_host.size() == scheme_length) return ULVAR_E_BAD_URL;
  static constexpr char kHex[] = "0123456789ABCDEF";
  url->clear();
  url->reserve(server_host.size());
  for (char c : server_host) {
    // Unsigned, because a negative char would pass as a control byte and index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    // A blank (0x20) becomes "%20" and 0xE9 becomes "%E9". A '%' is copied as it is, so text
    // already encoded is not encoded twice.
    if (byte <= 0x20 || byte >= 0x7F) {
      url->push_back('%');
      url->push_back(kHex[byte >> 4]);
      url->push_back(kHex[byte & 0x0F]);
    } else {
      url->push_back(c);
    }
  }
  return ULVAR_OK;
}

}  // namespace ulvar
