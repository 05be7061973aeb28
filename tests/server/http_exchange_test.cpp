// ConnectAdapter, ConnectMsgServer and ConnectServer against a real server
// on 127.0.0.1 through the HTTP library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http_test_server.h"
#include "platform/env.h"
#include "scripted_component.h"
#include "server/http_exchange.h"
#include "test_env.h"
#include "ulvar.h"

namespace wendle {
namespace {

using test::HttpTestServer;
using test::LogCapture;
using test::RawRecordingServer;
using test::RefusingPort;
using test::ScriptedComponent;
using test::SilentPort;

// Every setting the HTTP library received, as "name=value", in order (kept
// by ulvar_config_set at the end of this file).
std::vector<std::string>& SettingsReceived() {
  static std::vector<std::string> settings;
  return settings;
}

constexpr char kAdapterCert[] = "MIIBadapterCert";
constexpr char kHash[] = "9f86D081884c7d65";

// A server whose "/status/<code>" answers with that status and body
// "body <code>"; "/zero" sends a body with a zero byte inside.
class ExchangeTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get(R"(/status/(\d+))", [](const httplib::Request& req,
                                                httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("body " + req.matches[1].str(), "text/xml");
    });
    server_.server().Get("/zero", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("<res>before\0after</res>", 23), "text/xml");
    });
    ASSERT_TRUE(server_.Start());
    component_.OnText("SOF_HashData", kHash);
  }

  LogCapture log_;
  HttpTestServer server_;
  ScriptedComponent component_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
};

struct StatusCase {
  int status;
  int result;
  const char* reply;
};

TEST_F(ExchangeTest, StatusCodes) {
  const StatusCase cases[] = {
      {200, 0, "body 200"}, {403, 0, ""}, {401, -1, ""}, {404, -1, ""}, {500, -1, ""},
  };
  for (const StatusCase& tc : cases) {
    SCOPED_TRACE(tc.status);
    std::string url = server_.Url("/status/" + std::to_string(tc.status));
    std::string reply = "stale";
    EXPECT_EQ(ConnectAdapter(env_.get(), url, kAdapterCert, &reply), tc.result);
    EXPECT_EQ(reply, tc.reply);
    reply = "stale";
    EXPECT_EQ(ConnectMsgServer(url, &reply), tc.result);
    EXPECT_EQ(reply, tc.reply);
  }
  EXPECT_TRUE(log_.Has(3, "[ConnectServer]Call ulvar_http_processEx error(401)."));
  EXPECT_TRUE(log_.Has(3, "[ConnectServer]Call ulvar_http_processEx error(403)."));
}

TEST_F(ExchangeTest, AdapterRequestCarriesTheCertificateHash) {
  std::string reply;
  ASSERT_EQ(ConnectAdapter(env_.get(), server_.Url("/status/200"), kAdapterCert, &reply), 0);
  ASSERT_EQ(ConnectMsgServer(server_.Url("/status/200?uid=U1&lastTime=T"), &reply), 0);

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/status/200");
  EXPECT_EQ(requests[0].Header("CertHash"), kHash);
  EXPECT_EQ(requests[0].HeaderCount("CertHash"), 1u);
  // The hash is made from the certificate text as the settings file holds it.
  auto hashes = component_.CallsOf("SOF_HashData");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].args.at(0).number, 2);
  EXPECT_EQ(hashes[0].Text(1), kAdapterCert);

  EXPECT_FALSE(requests[1].HasHeader("CertHash"));
  EXPECT_EQ(requests[1].target, "/status/200?uid=U1&lastTime=T");
}

TEST_F(ExchangeTest, ReplyEndsAtTheFirstZeroByte) {
  std::string reply;
  ASSERT_EQ(ConnectMsgServer(server_.Url("/zero"), &reply), 0);
  EXPECT_EQ(reply, "<res>before");
  ASSERT_EQ(ConnectAdapter(env_.get(), server_.Url("/zero"), kAdapterCert, &reply), 0);
  EXPECT_EQ(reply, "<res>before");
}

TEST_F(ExchangeTest, FailuresBeforeTheRequestReachTheServer) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  std::string reply;
  EXPECT_EQ(ConnectMsgServer(refusing.Url("/list"), &reply), -1);
  EXPECT_EQ(ConnectAdapter(env_.get(), refusing.Url("/adapter"), kAdapterCert, &reply), -1);
  EXPECT_TRUE(log_.Has(3, "[ConnectServer]Call ulvar_http_processEx error(" +
                              std::to_string(ULVAR_E_CONNECT) + ")."));
  // No configuration stored yet: the empty URL fails in the library.
  EXPECT_EQ(ConnectMsgServer("", &reply), -1);

  // Without a hash no request is made.
  component_.Fail("SOF_HashData");
  EXPECT_EQ(ConnectAdapter(env_.get(), server_.Url("/status/200"), kAdapterCert, &reply), -1);
  EXPECT_TRUE(server_.Requests().empty());
}

// ConnectServer on a context that does not exist reports the library's code.
TEST_F(ExchangeTest, ConnectServerPassesOnTheLibrarysCode) {
  std::string reply = "stale";
  EXPECT_EQ(ConnectServer(987654, nullptr, &reply), ULVAR_E_BAD_HANDLE);
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(log_.Has(3, "[ConnectServer]Call ulvar_http_request_create error(" +
                              std::to_string(ULVAR_E_BAD_HANDLE) + ")."));
}

// A server that takes the connection and never answers is given up after
// the 15 seconds allowed, with the library's timeout code, and not before.
TEST_F(ExchangeTest, SilentServerIsGivenUpAfterFifteenSeconds) {
  SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  SettingsReceived().clear();
  std::string reply = "stale";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectMsgServer(silent.Url("/list"), &reply), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(log_.Has(3, "[ConnectServer]Call ulvar_http_processEx error(" +
                              std::to_string(ULVAR_E_TIMEOUT) + ")."));
  std::vector<std::string> timeouts;
  for (const std::string& setting : SettingsReceived()) {
    if (setting.rfind("ServerTimeout=", 0) == 0) timeouts.push_back(setting);
  }
  EXPECT_EQ(timeouts, std::vector<std::string>{"ServerTimeout=15"});
  EXPECT_GE(waited, std::chrono::seconds(14));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

// A certificate hash that comes out empty is still sent, as an empty header.
TEST_F(ExchangeTest, EmptyCertificateHashIsSentEmpty) {
  RawRecordingServer raw;
  ASSERT_NE(raw.port(), 0);
  component_.OnText("SOF_HashData", "");
  std::string reply;
  ASSERT_EQ(ConnectAdapter(env_.get(), raw.Url("/adapter"), kAdapterCert, &reply), 0);
  EXPECT_EQ(reply, "ok");
  std::vector<std::string> heads = raw.Heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads[0].find("\r\nCertHash:\r\n"), std::string::npos) << heads[0];
}

}  // namespace
}  // namespace wendle

// The HTTP library's ulvar_config_set, seen on its way: this definition comes
// first in the program's symbol lookup, keeps the setting and hands the call
// on to the library's own function.
extern "C" int ulvar_config_set(int context, const char* name, const char* value) {
  using Function = int (*)(int, const char*, const char*);
  static const Function library =
      reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "ulvar_config_set"));
  if (name != nullptr && value != nullptr) {
    wendle::SettingsReceived().push_back(std::string(name) + "=" + value);
  }
  return library != nullptr ? library(context, name, value) : ULVAR_E_BAD_HANDLE;
}
