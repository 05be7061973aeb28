// Exchanges of the HTTP library with a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http_test_server.h"
#include "ulvar.h"
#include "ulvar_test_util.h"

namespace {

using ulvar_test::Outcome;
using ulvar_test::RunExchange;
using wendle::test::HttpTestServer;
using wendle::test::RecordedRequest;
using wendle::test::RefusingPort;

// Runs single HTTP exchanges of the library against servers in the same process and compares both
// ends. A test registers a handler, starts the server, runs an exchange with a list of settings,
// and then checks the returned code and body as well as the requests the server recorded. Two
// codes matter throughout: the one of the exchange, and the one of fetching the response data
// afterwards, which tells whether a body was kept. Failures to connect use a port that refuses
// connections instead of a server.
class UlvarExchangeTest : public ::testing::Test {
 protected:
  // A fixture member, so it is in place before a test body starts and until after it ends. Proxy
  // variables that a test sets itself are scoped inside that time.
  ulvar_test::CleanNetworkEnv clean_env_;
};

TEST_F(UlvarExchangeTest, StatusesComeBackAsCodesWithTheirBodies) {
  HttpTestServer server;
  server.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    // The Location header gives a client that follows redirects somewhere to go, and that would
    // show up as a recorded request for /elsewhere.
    if (res.status == 302) res.set_header("Location", "/elsewhere");
    // A 204 response has no body by definition, so none is set.
    if (res.status != 204) res.set_content("status " + std::string(req.matches[1]), "text/plain");
  });
  server.server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("followed", "text/plain");
  });
  ASSERT_TRUE(server.Start());

  // The field code is what the exchange returns: 200 and 204 both become ULVAR_OK, and the other
  // statuses come back as their own number.
  struct Case {
    int status;
    int code;
    const char* body;
  };
  const Case cases[] = {
      {200, ULVAR_OK, "status 200"}, {204, ULVAR_OK, ""},    {302, 302, "status 302"},
      {401, 401, "status 401"},      {403, 403, "status 403"}, {404, 404, "status 404"},
      {500, 500, "status 500"},      {503, 503, "status 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Outcome outcome = RunExchange({{"ServerHost", server.Url("/status/" + std::to_string(c.status))},
                                   {"ServerTimeout", "15"},
                                   {"LogLevel", "error"}});
    EXPECT_EQ(outcome.code, c.code);
    // Error statuses are included: a 404 gives code 404, yet its body can still be fetched with
    // ULVAR_OK.
    EXPECT_EQ(outcome.data_code, ULVAR_OK) << "an answered request keeps its body";
    EXPECT_EQ(outcome.body, c.body);
  }
  // Looks at all the requests together after the loop, since the server has recorded the ones from
  // every case.
  for (const RecordedRequest& request : server.Requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_NE(request.path, "/elsewhere") << "a redirect is not followed";
  }
}

TEST_F(UlvarExchangeTest, HeadersArriveAsSetAndOnlyWhenSet) {
  HttpTestServer server;
  server.server().Get("/adapter", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  const ulvar_test::Pairs settings = {{"ServerHost", server.Url("/adapter")}};

  EXPECT_EQ(RunExchange(settings, {{"CertHash", "3q2+7w=="}}).code, ULVAR_OK);
  // A later set of the same name, in any case, replaces the value.
  EXPECT_EQ(RunExchange(settings, {{"CertHash", "first"}, {"certhash", "second"}}).code, ULVAR_OK);
  EXPECT_EQ(RunExchange(settings).code, ULVAR_OK);

  // The exchanges ran one after another, so the index here follows their order above.
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("CertHash"), "3q2+7w==");
  // Counting the header matters as much as its value: sending both "first" and "second" would be
  // an error that a lookup of one value might hide.
  EXPECT_EQ(requests[1].HeaderCount("CertHash"), 1u);
  EXPECT_EQ(requests[1].Header("CertHash"), "second");
  // The third exchange set no header, so a value surviving from the earlier two would be caught
  // here.
  EXPECT_FALSE(requests[2].HasHeader("CertHash"));
}

TEST_F(UlvarExchangeTest, RefusesHeaderNamesAndValuesThatWouldBreakTheRequest) {
  HttpTestServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server.Start());

  // A line break inside a value would end the header line and start another, so
  // "abc\r\nX-Injected: 1" would arrive as two headers. A lone \r or \n is refused as well. Names
  // may not be empty or contain a blank, a colon or a line break.
  const std::pair<const char*, const char*> refused[] = {
      {"CertHash", "abc\r\nX-Injected: 1"},
      {"CertHash", "abc\nX-Injected: 1"},
      {"CertHash", "abc\r"},
      {"X-Injected\r\nCertHash", "1"},
      {"", "value"},
      {"Cert Hash", "1"},
      {"CertHash:", "1"},
  };
  int context = 0;
  int request = 0;
  // The library is called directly here because the test needs the code of each single header
  // call.
  ASSERT_EQ(ulvar_context_init(0, &context), ULVAR_OK);
  ulvar_config_set(context, "ServerHost", server.Url("/").c_str());
  ASSERT_EQ(ulvar_config_end(context), ULVAR_OK);
  ASSERT_EQ(ulvar_http_request_create(context, &request), ULVAR_OK);
  for (const auto& [name, value] : refused) {
    EXPECT_EQ(ulvar_http_head_set(request, name, value), ULVAR_E_BAD_ARGUMENT) << name << value;
  }
  // The refused calls must leave the request usable, and it must go out without any part of them.
  EXPECT_EQ(ulvar_http_processEx(context, 1, request), ULVAR_OK);
  EXPECT_EQ(ulvar_terminate(context), ULVAR_OK);

  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].HasHeader("CertHash"));
  EXPECT_FALSE(requests[0].HasHeader("X-Injected"));
}

TEST_F(UlvarExchangeTest, BodyWithZeroBytesArrivesWhole) {
  // The explicit length of 6 is needed, since a constructor that takes only the literal would stop
  // at the first zero byte and give "ab".
  std::string body("ab\0cd\0", 6);
  // Adds each byte value once, for 262 bytes in all. The counter is an int because an unsigned
  // char would wrap around before reaching 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) body.push_back(static_cast<char>(byte));
  HttpTestServer server;
  // The handler refers to body, which is declared before the server and therefore outlives it.
  server.server().Get("/notice", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  ASSERT_TRUE(server.Start());

  Outcome outcome = RunExchange({{"ServerHost", server.Url("/notice")}});
  EXPECT_EQ(outcome.code, ULVAR_OK);
  EXPECT_EQ(outcome.body.size(), body.size());
  EXPECT_EQ(outcome.body, body);
}

TEST_F(UlvarExchangeTest, BodyBoundHoldsWithAndWithoutContentLength) {
  // With a length the transfer is refused from the headers; chunked, the
  // library stops it once the bytes received pass the bound.
  HttpTestServer server;
  // One route serves both forms. The first group selects the form of transfer and the second gives
  // the size in bytes.
  server.server().Get(R"(/(sized|chunked)/(\d+))", [](const httplib::Request& req,
                                                         httplib::Response& res) {
    const size_t size = std::stoul(req.matches[2]);
    if (req.matches[1] == "sized") {
      res.set_content(std::string(size, 'y'), "application/octet-stream");
      return;
    }
    // Without a known length the body is sent in chunks. The provider is called again with the
    // offset reached so far until it reports the end.
    res.set_chunked_content_provider("application/octet-stream",
                                     [size](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= size) {
                                         sink.done();
                                         return true;
                                       }
                                       // Sends 64 KiB at a time, and in the last step just what
                                       // remains, so the total is exactly size bytes.
                                       const std::string chunk(std::min<size_t>(64 * 1024, size - offset), 'z');
                                       return sink.write(chunk.data(), chunk.size());
                                     });
  });
  ASSERT_TRUE(server.Start());

  // The bound is inclusive: a body of exactly this size passes, and one byte more is refused.
  // Testing both sides catches a comparison that is off by one.
  const size_t bound = ULVAR_MAX_BODY_BYTES;
  for (const char* kind : {"sized", "chunked"}) {
    SCOPED_TRACE(kind);
    const std::string prefix = std::string("/") + kind + "/";
    Outcome at_bound = RunExchange({{"ServerHost", server.Url(prefix + std::to_string(bound))}});
    EXPECT_EQ(at_bound.code, ULVAR_OK);
    EXPECT_EQ(at_bound.body.size(), bound);

    Outcome beyond = RunExchange({{"ServerHost", server.Url(prefix + std::to_string(bound + 1))}});
    EXPECT_EQ(beyond.code, ULVAR_E_BODY_TOO_LARGE);
    EXPECT_EQ(beyond.data_code, ULVAR_E_NO_RESPONSE) << "no part of a too long body is kept";
    EXPECT_EQ(beyond.body, "");
  }
}

// The handler waits 2 seconds against a timeout of 1, so the exchange must give up while the
// server is still working. There is then no response to fetch.
TEST_F(UlvarExchangeTest, ServerSlowerThanTheTimeoutFails) {
  HttpTestServer server;
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(server.Start());

  Outcome outcome = RunExchange({{"ServerHost", server.Url("/slow")}, {"ServerTimeout", "1"}});
  EXPECT_EQ(outcome.code, ULVAR_E_TIMEOUT);
  EXPECT_EQ(outcome.data_code, ULVAR_E_NO_RESPONSE);
}

TEST_F(UlvarExchangeTest, PortWithoutServerFailsToConnect) {
  RefusingPort port;
  // A port of 0 would mean that no port was reserved, and the exchange would then test something
  // else.
  ASSERT_NE(port.port(), 0);
  Outcome outcome = RunExchange({{"ServerHost", port.Url("/adapter")}});
  EXPECT_EQ(outcome.code, ULVAR_E_CONNECT);
  EXPECT_EQ(outcome.data_code, ULVAR_E_NO_RESPONSE);
}

TEST_F(UlvarExchangeTest, UrlsOtherThanHttpAndHttpsAreRefusedAtTheExchange) {
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  // Using the address of a running server gives the URLs without a scheme and with ftp a place to
  // arrive, so the empty request list at the end proves that they were not tried.
  const std::string host_and_port = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& url :
       {std::string(), std::string("http://"), host_and_port + "/x", "ftp://" + host_and_port + "/x",
        std::string("file:///etc/passwd"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    // The settings pass; the exchange reports the URL.
    Outcome outcome = RunExchange({{"ServerHost", url}});
    EXPECT_EQ(outcome.code, ULVAR_E_BAD_URL);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UlvarExchangeTest, QueryTextIsSentAsWrittenWithBlanksEncoded) {
  HttpTestServer server;
  server.server().Get("/notice", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server.Start());

  // The scheme is matched in any case.
  const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.port()) +
                          "/notice?id=CN=Test,O=Tarvel&lastTime=2024-05-01 10:00:00";
  EXPECT_EQ(RunExchange({{"ServerHost", url}}).code, ULVAR_OK);

  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/notice?id=CN=Test,O=Tarvel&lastTime=2024-05-01%2010:00:00");
  // The server decodes the parameter again, which shows that %20 stands for the blank that was
  // meant.
  auto last_time = requests[0].params.find("lastTime");
  ASSERT_NE(last_time, requests[0].params.end());
  EXPECT_EQ(last_time->second, "2024-05-01 10:00:00");
}

// Both halves are arranged so that the wrong route cannot succeed by chance.
TEST_F(UlvarExchangeTest, ProxyEnvironmentIsHonoured) {
  HttpTestServer proxy;
  proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("via proxy", "text/plain");
  });
  ASSERT_TRUE(proxy.Start());
  HttpTestServer direct;
  direct.server().Get("/direct", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  ASSERT_TRUE(direct.Start());

  {
    wendle::test::ScopedEnvVar http_proxy("http_proxy", proxy.BaseUrl());
    // Names under .invalid are reserved and do not resolve, so an answer can come only from the
    // proxy.
    Outcome outcome = RunExchange({{"ServerHost", "http://notice.example.invalid/list?n=1"}});
    EXPECT_EQ(outcome.code, ULVAR_OK);
    EXPECT_EQ(outcome.body, "via proxy");
  }
  {
    RefusingPort dead_proxy;
    wendle::test::ScopedEnvVar http_proxy("http_proxy", dead_proxy.Url(""));
    wendle::test::ScopedEnvVar no_proxy("no_proxy", "127.0.0.1");
    Outcome outcome = RunExchange({{"ServerHost", direct.Url("/direct")}});
    EXPECT_EQ(outcome.code, ULVAR_OK);
    EXPECT_EQ(outcome.body, "direct");
  }
  const std::vector<RecordedRequest> through_proxy = proxy.Requests();
  ASSERT_EQ(through_proxy.size(), 1u);
  // A client sends a proxy the full URL as the request target instead of the path alone. The
  // single entry also shows that the second exchange did not pass here.
  EXPECT_EQ(through_proxy[0].target, "http://notice.example.invalid/list?n=1");
}

TEST_F(UlvarExchangeTest, LogLevelDecidesWhatReachesStderr) {
  // A refused connection is a failure that can be repeated at each level, so the output differs by
  // the level alone.
  RefusingPort port;
  ASSERT_NE(port.port(), 0);
  struct Case {
    const char* level;
    bool quiet;
    const char* expected;  // a part of the output
  };
  const Case cases[] = {
      {"error", true, ""},
      {"info", false, "ulvar: GET"},
      {"debug", false, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ::testing::internal::CaptureStderr();
    Outcome outcome = RunExchange({{"ServerHost", port.Url("/adapter")}, {"LogLevel", c.level}});
    // Ends the capture before anything is checked. GoogleTest allows one capture of stderr at a
    // time, so it has to end within each round.
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.code, ULVAR_E_CONNECT);
    if (c.quiet) {
      EXPECT_EQ(written, "") << "a failure stays quiet at \"error\"";
    } else {
      // Looks for a part of the output rather than its whole text, so the port number and the rest
      // of the wording are left open.
      EXPECT_NE(written.find(c.expected), std::string::npos) << written;
    }
  }
}

// Runs 80 exchanges from 8 threads, each asking for a different number. A body or handle shared
// between threads would return a number that the caller did not ask for.
TEST_F(UlvarExchangeTest, ConcurrentExchangesKeepTheirOwnBodies) {
  HttpTestServer server;
  server.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("n=" + req.get_param_value("n"), "text/plain");
  });
  ASSERT_TRUE(server.Start());

  constexpr int kThreads = 8;
  constexpr int kExchangesEach = 10;
  std::vector<std::thread> threads;
  // One slot for each thread, so the counters need no lock and are read only after the threads
  // have been joined.
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    // The rest is shared by reference and outlives them through the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kExchangesEach; ++i) {
        // The numbers are distinct because i stays below 1000: thread 3 in its round 4 asks for
        // 3004, which no other thread does.
        const std::string n = std::to_string(t * 1000 + i);
        Outcome outcome = RunExchange({{"ServerHost", server.Url("/echo?n=" + n)}});
        if (outcome.code != ULVAR_OK || outcome.body != "n=" + n) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
