// Handles, arguments and settings of the HTTP library: what each call
// refuses, and that nothing crashes on a bad handle or a null pointer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "http_test_server.h"
#include "ulvar.h"
#include "ulvar_test_util.h"

namespace {


// A context with one request on it, ended at the end of the test.
class UlvarHandlesTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running with handles that were not made.
  void SetUp() override {
    ASSERT_EQ(ulvar_context_init(0, &context_), ULVAR_OK);
    ASSERT_EQ(ulvar_http_request_create(context_, &request_), ULVAR_OK);
  }
  // The result is not checked because a test may already have ended context_ itself. The call then
  // returns a bad-handle code and does nothing else.
  void TearDown() override { ulvar_terminate(context_); }

  ulvar_test::CleanNetworkEnv clean_env_;
  // Zero is not a valid handle, so both start out in a state that the library refuses.
  int context_ = 0;
  int request_ = 0;
};

// Every call that takes a handle, given |context| and |request|.
std::vector<std::pair<const char*, std::function<int(int, int)>>> HandleCalls() {
  // Static so that the lambdas can use them without a capture and they outlive this function.
  // Their values are not looked at; they merely supply pointers that are not null.
  static const char* data = nullptr;
  static size_t length = 0;
  // The other arguments are valid in each entry, so the handle is the one thing a call can object
  // to. The calls that destroy come last.
  return {
      {"config_set", [](int c, int) { return ulvar_config_set(c, "ServerTimeout", "15"); }},
      {"config_end", [](int c, int) { return ulvar_config_end(c); }},
      {"request_create",
       [](int c, int) {
         // Starts at 0 and must still be 0 after the refusal, so a failed creation hands out no
         // handle.
         int request = 0;
         const int code = ulvar_http_request_create(c, &request);
         EXPECT_EQ(request, 0);
         return code;
       }},
      {"head_set", [](int, int r) { return ulvar_http_head_set(r, "CertHash", "x"); }},
      {"handler", [](int, int r) { return ulvar_http_handler(r, 0); }},
      {"utility_param_set", [](int, int r) { return ulvar_http_utility_param_set(r, "1", "off"); }},
      {"processEx", [](int c, int r) { return ulvar_http_processEx(c, 1, r); }},
      {"response_data_get",
       [](int, int r) { return ulvar_http_response_data_get(r, &data, &length); }},
      {"request_destroy", [](int, int r) { return ulvar_http_request_destroy(r); }},
      {"terminate", [](int c, int) { return ulvar_terminate(c); }},
  };
}

TEST_F(UlvarHandlesTest, UnknownHandlesAreRefusedByEveryCall) {
  int ended_context = 0;
  int ended_request = 0;
  // Makes handles that were once valid. Ending the context ends its request as well, which gives
  // two stale handles for the table below.
  ASSERT_EQ(ulvar_context_init(0, &ended_context), ULVAR_OK);
  ASSERT_EQ(ulvar_http_request_create(ended_context, &ended_request), ULVAR_OK);
  ASSERT_EQ(ulvar_terminate(ended_context), ULVAR_OK);

  struct Pair {
    const char* what;
    int context;
    int request;
  };
  // Each pair has at least the handle that the call looks at wrong.
  const Pair bad[] = {
      {"zero", 0, 0},
      {"negative", -1, -7},
      {"never made", 987654321, 987654322},
      {"ended context and its request", ended_context, ended_request},
      {"kinds swapped", request_, context_},
  };
  // Five pairs through ten calls. With the kinds swapped, request_destroy receives context_ and
  // terminate receives request_, so a lookup that ignored the kind would destroy the fixture's own
  // handles.
  for (const Pair& pair : bad) {
    for (const auto& [name, call] : HandleCalls()) {
      EXPECT_EQ(call(pair.context, pair.request), ULVAR_E_BAD_HANDLE) << pair.what << ": " << name;
    }
  }
  // The good handles survived all of that.
  EXPECT_EQ(ulvar_http_head_set(request_, "CertHash", "x"), ULVAR_OK);
}

// The handles are valid throughout, so the null pointer alone must cause the refusal, and with a
// different code than a bad handle gives.
TEST_F(UlvarHandlesTest, NullPointersAreRefused) {
  const char* data = nullptr;
  size_t length = 0;
  EXPECT_EQ(ulvar_context_init(0, nullptr), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_config_set(context_, nullptr, "15"), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_config_set(context_, "ServerTimeout", nullptr), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_request_create(context_, nullptr), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_head_set(request_, nullptr, "x"), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_head_set(request_, "CertHash", nullptr), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_utility_param_set(request_, nullptr, "off"), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_utility_param_set(request_, "1", nullptr), ULVAR_E_BAD_ARGUMENT);
  // Each output pointer is tested as null with the other one good, and then both together, so a
  // check of just one of them would show.
  EXPECT_EQ(ulvar_http_response_data_get(request_, nullptr, &length), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_response_data_get(request_, &data, nullptr), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_response_data_get(request_, nullptr, nullptr), ULVAR_E_BAD_ARGUMENT);
}

TEST_F(UlvarHandlesTest, ValuesOutsideTheOnlyChoicesAreRefused) {
  int context = 0;
  EXPECT_EQ(ulvar_context_init(1, &context), ULVAR_E_BAD_ARGUMENT);
  // A refused creation leaves the output at the 0 it had before.
  EXPECT_EQ(context, 0);
  EXPECT_EQ(ulvar_http_handler(request_, 1), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_utility_param_set(request_, "1", "on"), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_utility_param_set(request_, "2", "off"), ULVAR_E_BAD_ARGUMENT);
  // The settings must have passed first. Otherwise the two exchanges below could be refused for
  // missing configuration instead of for their second argument.
  ASSERT_EQ(ulvar_config_end(context_), ULVAR_OK);
  EXPECT_EQ(ulvar_http_processEx(context_, 0, request_), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_processEx(context_, 2, request_), ULVAR_E_BAD_ARGUMENT);
}

TEST_F(UlvarHandlesTest, EndingAContextEndsItsRequestsOnly) {
  int other_context = 0;
  int other_request = 0;
  ASSERT_EQ(ulvar_context_init(0, &other_context), ULVAR_OK);
  ASSERT_EQ(ulvar_http_request_create(other_context, &other_request), ULVAR_OK);
  int second_request = 0;
  // A second request on the same context shows that ending it reaches all of its requests, not
  // just the first.
  ASSERT_EQ(ulvar_http_request_create(context_, &second_request), ULVAR_OK);
  EXPECT_NE(second_request, request_);

  ASSERT_EQ(ulvar_terminate(context_), ULVAR_OK);
  EXPECT_EQ(ulvar_http_head_set(request_, "CertHash", "x"), ULVAR_E_BAD_HANDLE);
  EXPECT_EQ(ulvar_http_request_destroy(second_request), ULVAR_E_BAD_HANDLE);
  // The other context is untouched: its request still takes a header and can be destroyed on its
  // own before its context ends.
  EXPECT_EQ(ulvar_http_head_set(other_request, "CertHash", "x"), ULVAR_OK);
  EXPECT_EQ(ulvar_http_request_destroy(other_request), ULVAR_OK);
  EXPECT_EQ(ulvar_terminate(other_context), ULVAR_OK);
}

TEST_F(UlvarHandlesTest, RequestOfAnotherContextIsNotRun) {
  int other_context = 0;
  ASSERT_EQ(ulvar_context_init(0, &other_context), ULVAR_OK);
  // Configured so that the refusal cannot come from missing settings. Both handles are valid by
  // themselves, and what is wrong is that request_ belongs to context_.
  ASSERT_EQ(ulvar_config_end(other_context), ULVAR_OK);
  EXPECT_EQ(ulvar_http_processEx(other_context, 1, request_), ULVAR_E_BAD_HANDLE);
  EXPECT_EQ(ulvar_terminate(other_context), ULVAR_OK);
}

// A bad value under a known name is refused twice: by the call that sets it and again by
// ulvar_config_end, because it is remembered as bad.
TEST_F(UlvarHandlesTest, SettingsAreCheckedBySetAndByConfigEnd) {
  struct Case {
    const char* name;
    const char* value;
    int set_code;
    int end_code;
  };
  // The timeout must be a whole number from 1 to 86400, so 0 and 86401 mark the two edges. Signs,
  // blanks, units and fractions are refused, and the 20-digit number is too large for 64 bits and
  // must not wrap into the range. Log levels are matched with case. ServerHost takes any text at
  // this stage.
  const Case cases[] = {
      {"ServerTimeout", "15", ULVAR_OK, ULVAR_OK},
      {"ServerTimeout", "1", ULVAR_OK, ULVAR_OK},
      {"ServerTimeout", "86400", ULVAR_OK, ULVAR_OK},
      {"ServerTimeout", "0", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerTimeout", "86401", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerTimeout", "-1", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerTimeout", "", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerTimeout", "15s", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerTimeout", " 15", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerTimeout", "1.5", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerTimeout", "99999999999999999999", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"LogLevel", "error", ULVAR_OK, ULVAR_OK},
      {"LogLevel", "info", ULVAR_OK, ULVAR_OK},
      {"LogLevel", "debug", ULVAR_OK, ULVAR_OK},
      {"LogLevel", "ERROR", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"LogLevel", "", ULVAR_E_BAD_ARGUMENT, ULVAR_E_BAD_ARGUMENT},
      {"ServerHost", "", ULVAR_OK, ULVAR_OK},
      {"ServerHost", "anything at all", ULVAR_OK, ULVAR_OK},
      {"CAFile", "", ULVAR_OK, ULVAR_OK},
      // An unknown name is refused and not kept.
      {"Timeout", "15", ULVAR_E_BAD_ARGUMENT, ULVAR_OK},
      {"serverhost", "http://127.0.0.1/", ULVAR_E_BAD_ARGUMENT, ULVAR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // A new context for each case, since a bad value kept from an earlier one would make
    // ulvar_config_end fail for the next.
    int context = 0;
    ASSERT_EQ(ulvar_context_init(0, &context), ULVAR_OK);
    EXPECT_EQ(ulvar_config_set(context, c.name, c.value), c.set_code);
    EXPECT_EQ(ulvar_config_end(context), c.end_code);
    EXPECT_EQ(ulvar_terminate(context), ULVAR_OK);
  }
}

// Follows one context through its states. Setting a value takes away the right to run, and a
// successful ulvar_config_end gives it back.
TEST_F(UlvarHandlesTest, ExchangeNeedsSettingsThatPassedSinceTheLastChange) {
  wendle::test::HttpTestServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  ulvar_config_set(context_, "ServerHost", server.Url("/").c_str());

  EXPECT_EQ(ulvar_http_processEx(context_, 1, request_), ULVAR_E_NOT_CONFIGURED);
  // The code is ignored here because ulvar_config_end must report the bad value even to a caller
  // that did not look.
  ulvar_config_set(context_, "ServerTimeout", "soon");
  EXPECT_EQ(ulvar_config_end(context_), ULVAR_E_BAD_ARGUMENT);
  EXPECT_EQ(ulvar_http_processEx(context_, 1, request_), ULVAR_E_NOT_CONFIGURED);
  // A good value replaces the bad one.
  ulvar_config_set(context_, "ServerTimeout", "15");
  ASSERT_EQ(ulvar_config_end(context_), ULVAR_OK);
  EXPECT_EQ(ulvar_http_processEx(context_, 1, request_), ULVAR_OK);
  // Any later setting asks for ulvar_config_end again.
  ulvar_config_set(context_, "LogLevel", "error");
  EXPECT_EQ(ulvar_http_processEx(context_, 1, request_), ULVAR_E_NOT_CONFIGURED);
  // Four exchanges were attempted and one was allowed, so the refused ones did not reach the
  // server.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(UlvarHandlesTest, ResponseBeforeOrWithoutAnExchangeIsEmptyAndRefused) {
  const char* data = nullptr;
  // A value other than 0 shows that the call really writes the length when it refuses. A caller
  // that ignores the code then sees an empty text instead of stale output.
  size_t length = 99;
  EXPECT_EQ(ulvar_http_response_data_get(request_, &data, &length), ULVAR_E_NO_RESPONSE);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "");
  EXPECT_EQ(length, 0u);

  // Both outputs are reset so that the bad-handle path has to fill them itself.
  data = nullptr;
  length = 99;
  EXPECT_EQ(ulvar_http_response_data_get(12345678, &data, &length), ULVAR_E_BAD_HANDLE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 0u);
}

// Uses one request for two exchanges. After the second one fails, the body of the first must not
// pass for its answer.
TEST_F(UlvarHandlesTest, FailedExchangeDropsTheEarlierBody) {
  wendle::test::HttpTestServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("first", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  ulvar_config_set(context_, "ServerHost", server.Url("/").c_str());
  ASSERT_EQ(ulvar_config_end(context_), ULVAR_OK);
  ASSERT_EQ(ulvar_http_processEx(context_, 1, request_), ULVAR_OK);
  const char* data = nullptr;
  size_t length = 0;
  ASSERT_EQ(ulvar_http_response_data_get(request_, &data, &length), ULVAR_OK);
  // Built from pointer and length, since a body may contain zero bytes.
  EXPECT_EQ(std::string(data, length), "first");

  wendle::test::RefusingPort port;
  // Changing the address withdraws the earlier approval, so ulvar_config_end has to be called
  // again before the exchange can reach the refusing port.
  ulvar_config_set(context_, "ServerHost", port.Url("/").c_str());
  ASSERT_EQ(ulvar_config_end(context_), ULVAR_OK);
  EXPECT_EQ(ulvar_http_processEx(context_, 1, request_), ULVAR_E_CONNECT);
  EXPECT_EQ(ulvar_http_response_data_get(request_, &data, &length), ULVAR_E_NO_RESPONSE);
  // The length still held 5 from the first body, so 0 here means that it was overwritten.
  EXPECT_EQ(length, 0u);
}

}  // namespace
