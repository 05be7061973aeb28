// What one call of the library did, read from the lines it logged: the
// result code alone does not tell a verified reply from a refused one.
#ifndef WENDLE_TOOLS_WENDLE_OUTCOME_H_
#define WENDLE_TOOLS_WENDLE_OUTCOME_H_

#include <string>
#include <vector>

#include "log_view.h"

namespace wendle_tool {

struct Outcome {
  bool no_contact = false;      // today's contact already succeeded
  bool unverified = false;      // a reply whose signature or signer did not verify
  bool refused = false;         // a reply that was not a record of the expected kind
  bool renewal_refused = false; // a renewed adapter certificate of another entity
  bool no_notice_list = false;  // a notice-server reply without a notice list
  bool no_cache_file = false;   // the cache file could not be read (or is not there yet)
  std::string cache_damage;     // where the read of a damaged cache file stopped, else empty
  int http_code = 0;            // the HTTP library's code of a failed exchange
  bool logged = false;          // the call logged any line at all
  bool no_unique_id = false;    // no certificate of the key id was found
  bool cert_refused = false;    // the component refused the adapter reply's signer,
  int cert_code = 0;            // with this code of its validation
  std::string validated_cert;   // the signer's certificate, when the call logged it
  // The other failure lines, for showing as they are.
  std::vector<std::string> failures;
};

Outcome ReadOutcome(const std::vector<LogLine>& lines);

// What an HTTP library code means and what to check; empty for codes
// without a particular advice.
std::string ExplainHttpCode(int code, bool notice_server);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_OUTCOME_H_
