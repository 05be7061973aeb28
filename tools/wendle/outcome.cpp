#include "outcome.h"

#include <cstdlib>

namespace wendle_tool {
namespace {

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Lines of the signature and certificate checks (the component's own
// failures begin with the method's name).
const char* const kUnverified[] = {
    "[VerifyAdapterSignResult]",
    "[VerifyMsgDataSignResult]",
    "[DecryptRetMsgData]call VerifyMsgDataSign failed",
    "[DecryptRetMsgData] sign data or sign value must not be null",
    "[DecryptRetMsgData] not find cert in WendleCacheHead.ini",
    "[SOF_VerifySignedData",
    "[SOF_ValidateCert",
    "[SetUserConfig",
};

// Lines of a reply that is not a record of the kind asked for.
const char* const kRefused[] = {
    "[CopeWithAdapterRetContent]parse returned content failed",
    "[DecryptRetMsgData]call ParseMsgListSignValue failed",
    "[ParseMsgListSignDataAndValue]not find </msglist>",
    "[ParseMsgListData]ParseMsgListAttrs error",
    "[ParseMsgListData]msglist in res is not the signed msglist",
    "; reply refused.",  // a verified value its INI file would not take
    "levels, not parsed",
};

// Lines that only repeat, one level up, what an earlier line said.
const char* const kFollowUps[] = {
    "[GetConfigFromAdapter]connect adapter failed",
    "[GetMsgListFromMsgServer]connect msg server failed",
    "[GetMsgListFromMsgServer]cope with msg content returned failed",
    "[CopeWithMsgContentFromMsgServer]decrypt msg content returned failed",
};

}  // namespace

Outcome ReadOutcome(const std::vector<LogLine>& lines) {
  Outcome outcome;
  constexpr char kSigner[] = "[VerifyAdapterSignResult] strPubkeyCert ";
  constexpr char kCertRefused[] = "[VerifyAdapterSignResult]call VerifyCertValid failed ";
  for (const LogLine& line : lines) {
    const std::string& m = line.message;
    outcome.logged = true;
    if (m.compare(0, sizeof(kSigner) - 1, kSigner) == 0) outcome.validated_cert = m.substr(sizeof(kSigner) - 1);
    if (Has(m, "this day have connect ok")) {
      outcome.no_contact = true;
      continue;
    }
    if (line.level != 3) continue;
    bool known = false;
    for (const char* part : kUnverified) {
      if (Has(m, part)) outcome.unverified = known = true;
    }
    for (const char* part : kRefused) {
      if (Has(m, part)) outcome.refused = known = true;
    }
    for (const char* part : kFollowUps) {
      if (Has(m, part)) known = true;
    }
    if (Has(m, "new adapter cert entity differs")) outcome.renewal_refused = true;
    if (Has(m, "get cert unique id from usbkey cert failed")) outcome.no_unique_id = true;
    if (m.compare(0, sizeof(kCertRefused) - 1, kCertRefused) == 0) {
      outcome.cert_refused = true;
      outcome.cert_code = std::atoi(m.c_str() + sizeof(kCertRefused) - 1);
    }
    if (Has(m, "no message list content")) outcome.no_notice_list = known = true;
    if (Has(m, "[GetOldMsgListCacheDataEx]call ParseMsgCacheDataFileEx failed") ||
        Has(m, "[GetOldMsgListCacheData]call ParseMsgCacheDataFile failed")) {
      outcome.no_cache_file = known = true;
    }
    if (size_t damaged = m.find(" is damaged: "); damaged != std::string::npos &&
        Has(m, "]cache file ")) {
      outcome.cache_damage = m.substr(damaged + 13);
      if (!outcome.cache_damage.empty() && outcome.cache_damage.back() == '.') {
        outcome.cache_damage.pop_back();
      }
      known = true;
    }
    size_t at = m.find("ulvar_http_processEx error(");
    if (at != std::string::npos) {
      outcome.http_code = std::atoi(m.c_str() + at + 27);
      known = true;
    }
    if (!known) outcome.failures.push_back(m);
  }
  return outcome;
}

std::string ExplainHttpCode(int code, bool notice_server) {
  const char* server = notice_server ? "the notice server" : "the adapter";
  switch (code) {
    case 1005:
      return notice_server
                 ? "no usable notice-server address: run 'wendle config KEYID' first, or check "
                   "NoticeServerURL in the cache head file ('wendle paths')"
                 : "no usable adapter address: check AdapterAdress in quillane.ini ('wendle paths')";
    case 1006:
      return std::string(server) +
             " could not be reached: check the server address, that the server is running, and "
             "the proxy settings (http_proxy, https_proxy, no_proxy)";
    case 1007:
      return std::string(server) +
             " did not answer in time (ServerTimeout, 15 s): check that the server is running "
             "and reachable";
    case 1008:
      return "TLS failed: check the server's certificate chain and ULVAR_CA_FILE (the CA "
             "certificates trusted for HTTPS; default: the system store), and the server's name";
    case 1009:
      return std::string(server) +
             "'s reply was larger than 16 MiB: check that the address names the right server";
    case 401:
      return std::string(server) + " refused the request (HTTP 401)";
    case 403:
      return notice_server ? "the notice server refused the request (HTTP 403)"
                           : "the adapter refused the request (HTTP 403): it does not know the "
                             "adapter certificate in quillane.ini (the CertHash it was sent)";
  }
  if (code >= 300 && code < 600) return std::string(server) + " answered HTTP " + std::to_string(code);
  return {};
}

}  // namespace wendle_tool
