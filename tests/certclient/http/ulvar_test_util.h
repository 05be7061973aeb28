// What the HTTP library tests share: an exchange run the way the library's
// caller runs it, and an environment without proxies or a CA file.
#ifndef WENDLE_TESTS_CERTCLIENT_HTTP_ULVAR_TEST_UTIL_H_
#define WENDLE_TESTS_CERTCLIENT_HTTP_ULVAR_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_env.h"
#include "ulvar.h"

namespace ulvar_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int code = -1;      // config_end's code if it failed, else processEx's
  int data_code = -1;  // ulvar_http_response_data_get's code
  std::string body;   // the body it gave, length as reported
};

// One exchange in the caller's order: context, settings, config_end,
// request, headers, handler 0, utility "1"="off", processEx, response body,
// request destroyed, context ended.
inline Outcome RunExchange(const Pairs& settings, const Pairs& headers = {}) {
  Outcome outcome;
  int context = 0;
  EXPECT_EQ(ulvar_context_init(0, &context), ULVAR_OK);
  for (const auto& [name, value] : settings) ulvar_config_set(context, name.c_str(), value.c_str());
  outcome.code = ulvar_config_end(context);
  if (outcome.code == ULVAR_OK) {
    int request = 0;
    EXPECT_EQ(ulvar_http_request_create(context, &request), ULVAR_OK);
    for (const auto& [name, value] : headers) {
      EXPECT_EQ(ulvar_http_head_set(request, name.c_str(), value.c_str()), ULVAR_OK) << name;
    }
    EXPECT_EQ(ulvar_http_handler(request, 0), ULVAR_OK);
    EXPECT_EQ(ulvar_http_utility_param_set(request, "1", "off"), ULVAR_OK);
    outcome.code = ulvar_http_processEx(context, 1, request);
    const char* data = nullptr;
    size_t length = 0;
    outcome.data_code = ulvar_http_response_data_get(request, &data, &length);
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
      EXPECT_EQ(data[length], '\0') << "the body is zero-terminated after its length";
      outcome.body.assign(data, length);
    }
    EXPECT_EQ(ulvar_http_request_destroy(request), ULVAR_OK);
  }
  EXPECT_EQ(ulvar_terminate(context), ULVAR_OK);
  return outcome;
}

// Clears the environment settings that would change where a request goes
// or which CA certificates are trusted, so the tests see the same whatever
// the machine sets.
class CleanNetworkEnv {
 private:
  wendle::test::ScopedEnvVar http_proxy_{"http_proxy", std::nullopt};
  wendle::test::ScopedEnvVar https_proxy_{"https_proxy", std::nullopt};
  wendle::test::ScopedEnvVar https_proxy_upper_{"HTTPS_PROXY", std::nullopt};
  wendle::test::ScopedEnvVar all_proxy_{"all_proxy", std::nullopt};
  wendle::test::ScopedEnvVar all_proxy_upper_{"ALL_PROXY", std::nullopt};
  wendle::test::ScopedEnvVar no_proxy_{"no_proxy", std::nullopt};
  wendle::test::ScopedEnvVar no_proxy_upper_{"NO_PROXY", std::nullopt};
  wendle::test::ScopedEnvVar ca_file_{"ULVAR_CA_FILE", std::nullopt};
};

}  // namespace ulvar_test

#endif  // WENDLE_TESTS_CERTCLIENT_HTTP_ULVAR_TEST_UTIL_H_
