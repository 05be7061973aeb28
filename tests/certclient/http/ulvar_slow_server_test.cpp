// "ServerTimeout" bounds the whole exchange however the server paces its
// bytes: a server that sends its reply (its body, or its head too) a byte
// every 250 ms for 10 s or more, or for ever, cannot hold a 1-second
// exchange, which fails with ULVAR_E_TIMEOUT while the server is still
// sending. The same cases run
// against the libcurl build on Linux and the WinHTTP build under Wine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "trickling_server.h"
#include "ulvar.h"
#include "ulvar_test_util.h"

namespace {

using ulvar_test::Outcome;
using ulvar_test::RunExchange;
using wendle::test::Trickle;
using wendle::test::TrickleEnd;
using wendle::test::TricklingServer;

struct SlowServerCase {
  const char* name;
  Trickle trickle;
};

void PrintTo(const SlowServerCase& slow, std::ostream* out) { *out << slow.name; }

class UlvarSlowServerTest : public ::testing::TestWithParam<SlowServerCase> {
 protected:
  ulvar_test::CleanNetworkEnv clean_env_;
};

TEST_P(UlvarSlowServerTest, TimeoutEndsTheExchangeWhileTheServerIsStillSending) {
  TricklingServer server(GetParam().trickle);
  ASSERT_TRUE(server.Start());
  Outcome outcome = RunExchange({{"ServerHost", server.Url("/notices")}, {"ServerTimeout", "1"}});
  EXPECT_EQ(outcome.code, ULVAR_E_TIMEOUT);
  EXPECT_EQ(outcome.data_code, ULVAR_E_NO_RESPONSE);
  EXPECT_EQ(outcome.body, "");
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(server.TricklesCompleted(), 0) << "the exchange waited for the server's last byte";
}

INSTANTIATE_TEST_SUITE_P(
    Paces, UlvarSlowServerTest,
    ::testing::Values(
        SlowServerCase{"BodyWithoutEnd", {TrickleEnd::kNever, 0, 250, false}},
        SlowServerCase{"BodyThenClose", {TrickleEnd::kCloses, 40, 250, false}},
        SlowServerCase{"BodyThenSilence", {TrickleEnd::kStaysOpen, 40, 250, false}},
        // A head of some 90 bytes, the status line among them, then no body.
        SlowServerCase{"HeadThenClose", {TrickleEnd::kCloses, 0, 250, true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
