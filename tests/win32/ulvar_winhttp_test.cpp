// libulvar_dremm.dll over WinHTTP against a server on 127.0.0.1: the codes
// and bodies of the ulvar_ contract, the headers sent, and the URL as
// encoded. The cases of the time bound are shared with the libcurl build
// (tests/certclient/http/ulvar_slow_server_test.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "loopback_http_server.h"
#include "ulvar.h"
#include "../../certclient/http/ulvar_test_util.h"

namespace {

using ulvar_test::Outcome;
using ulvar_test::RunExchange;
using wendle::test::LoopbackHttpServer;

struct StatusCase {
  const char* name;
  int status;
  int code;  // processEx
};

void PrintTo(const StatusCase& status, std::ostream* out) { *out << status.name; }

class UlvarWinHttpStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UlvarWinHttpStatusTest, StatusGivesTheCodeAndKeepsTheBody) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Answer("/p", GetParam().status, "<res>body</res>");
  Outcome outcome = RunExchange({{"ServerHost", server.Url("/p")}});
  EXPECT_EQ(outcome.code, GetParam().code);
  EXPECT_EQ(outcome.data_code, ULVAR_OK);
  EXPECT_EQ(outcome.body, "<res>body</res>");
}

INSTANTIATE_TEST_SUITE_P(Cases, UlvarWinHttpStatusTest,
                         ::testing::Values(StatusCase{"Ok", 200, ULVAR_OK},
                                           StatusCase{"RedirectStatusAsItself", 302, 302},
                                           StatusCase{"Unauthorized", 401, 401},
                                           StatusCase{"Forbidden", 403, 403},
                                           StatusCase{"ServerError", 500, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UlvarWinHttpTest, HeadersAndEncodedQueryReachTheServer) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Answer("/notices", 200, "ok");
  Outcome outcome = RunExchange({{"ServerHost", server.Url("/notices?uid=U&lastTime=2024-05-01 10:00:00")},
                                 {"ServerTimeout", "15"}},
                                {{"CertHash", "aB3+/xYz=="}});
  ASSERT_EQ(outcome.code, ULVAR_OK);
  auto requests = server.RequestsTo("/notices");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/notices?uid=U&lastTime=2024-05-01%2010:00:00");
  EXPECT_EQ(requests[0].headers["certhash"], "aB3+/xYz==");
}

TEST(UlvarWinHttpTest, FailuresWithoutResponse) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  std::string url = server.Url("/gone");
  server.Stop();  // nothing listens on that port any more
  Outcome refused = RunExchange({{"ServerHost", url}});
  EXPECT_EQ(refused.code, ULVAR_E_CONNECT);
  EXPECT_EQ(refused.data_code, ULVAR_E_NO_RESPONSE);
  EXPECT_EQ(refused.body, "");

  EXPECT_EQ(RunExchange({{"ServerHost", "ftp://127.0.0.1/x"}}).code, ULVAR_E_BAD_URL);
  // A CA file cannot replace the system's store here: refused, never ignored.
  EXPECT_EQ(RunExchange({{"ServerHost", "https://127.0.0.1:1/x"}, {"CAFile", "C:\\ca.pem"}}).code,
            ULVAR_E_TLS);
}

}  // namespace
