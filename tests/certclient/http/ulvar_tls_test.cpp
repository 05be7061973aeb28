// HTTPS exchanges: the server's certificate is verified against the CA file
// the settings or the environment name, and against the host name.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "http_test_server.h"
#include "tls_test_certs.h"
#include "ulvar.h"
#include "ulvar_test_util.h"

namespace {

using ulvar_test::Outcome;
using ulvar_test::RunExchange;

// Two unrelated authorities; the trusted one issued a certificate for
// 127.0.0.1 and localhost and one for another name only.
class UlvarTlsTest : public ::testing::Test {
 protected:
  // Runs once before the first test, so all tests share one set of keys and certificates. A
  // failure is only recorded in ready_; SetUp turns it into a failure of each test.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<wendle::test::TempDir>();
    wendle::test::TestTlsAuthority trusted("Wendle Test CA");
    wendle::test::TestTlsAuthority stranger("Stranger Test CA");
    // The chain stops at the first step that fails, so the folder and both authorities are checked
    // before anything is written or issued.
    ready_ = !dir_->path().empty() && trusted.valid() && stranger.valid() &&
             trusted.WriteCaCert(TrustedCa()) && stranger.WriteCaCert(StrangerCa()) &&
             trusted.IssueServerCert("IP:127.0.0.1,DNS:localhost", File("local.pem"),
                                     File("local.key")) &&
             trusted.IssueServerCert("DNS:other.example", File("other.pem"), File("other.key"));
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_TRUE(ready_) << "test certificates could not be made"; }

  // Dereferences dir_, so it and the two CA helpers work only between SetUpTestSuite and
  // TearDownTestSuite.
  static std::string File(const std::string& name) { return dir_->Sub(name); }
  static std::string TrustedCa() { return File("trusted-ca.pem"); }
  static std::string StrangerCa() { return File("stranger-ca.pem"); }

  // Not static: each test gets a new fixture, so the environment is cleared again before each test
  // body.
  ulvar_test::CleanNetworkEnv clean_env_;
  static inline std::unique_ptr<wendle::test::TempDir> dir_;
  static inline bool ready_ = false;
};

TEST_F(UlvarTlsTest, ServerCertificateMustChainToTheNamedCaAndMatchTheHost) {
  enum class Ca { kNone, kTrusted, kStranger, kMissingFile };
  struct Case {
    const char* what;
    const char* server_cert;  // "local" or "other"
    const char* host;
    Ca setting;
    Ca environment;
    int code;
  };
  // The two cases with both sources set belong together. With a trusted CAFile and a stranger in
  // the environment, merging both would also succeed; with a stranger CAFile and the trusted CA in
  // the environment, merging would succeed where ULVAR_E_TLS is expected.
  const Case cases[] = {
      {"CAFile names the issuer", "local", "127.0.0.1", Ca::kTrusted, Ca::kNone, ULVAR_OK},
      {"DNS name in the certificate", "local", "localhost", Ca::kTrusted, Ca::kNone, ULVAR_OK},
      {"ULVAR_CA_FILE names the issuer", "local", "127.0.0.1", Ca::kNone, Ca::kTrusted, ULVAR_OK},
      {"CAFile wins over ULVAR_CA_FILE", "local", "127.0.0.1", Ca::kTrusted, Ca::kStranger,
       ULVAR_OK},
      {"CA file of another issuer", "local", "127.0.0.1", Ca::kStranger, Ca::kNone, ULVAR_E_TLS},
      {"CAFile replaces ULVAR_CA_FILE", "local", "127.0.0.1", Ca::kStranger, Ca::kTrusted,
       ULVAR_E_TLS},
      {"system store only", "local", "127.0.0.1", Ca::kNone, Ca::kNone, ULVAR_E_TLS},
      {"certificate for another host", "other", "127.0.0.1", Ca::kTrusted, Ca::kNone, ULVAR_E_TLS},
      {"CA file missing", "local", "127.0.0.1", Ca::kMissingFile, Ca::kNone, ULVAR_E_TLS},
  };
  // No value means the source is left unset, which differs from kMissingFile, a path in the folder
  // where no file was written.
  auto path_of = [](Ca ca) -> std::optional<std::string> {
    switch (ca) {
      case Ca::kTrusted:
        return TrustedCa();
      case Ca::kStranger:
        return StrangerCa();
      case Ca::kMissingFile:
        return File("no-such-ca.pem");
      case Ca::kNone:
        break;
    }
    return std::nullopt;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case keeps the request counts below from including earlier cases.
    wendle::test::HttpsTestServer server(File(std::string(c.server_cert) + ".pem"),
                                         File(std::string(c.server_cert) + ".key"));
    server.server().Get("/adapter", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<res/>", "text/xml");
    });
    ASSERT_TRUE(server.Start());
    wendle::test::ScopedEnvVar environment("ULVAR_CA_FILE", path_of(c.environment));
    // The port is read after Start, once the server is listening.
    ulvar_test::Pairs settings = {
        {"ServerHost", "https://" + std::string(c.host) + ":" + std::to_string(server.port()) +
                           "/adapter"}};
    // For Ca::kNone the setting is left out, not set to an empty string, so ULVAR_CA_FILE can take
    // effect.
    if (std::optional<std::string> ca_file = path_of(c.setting)) {
      settings.emplace_back("CAFile", *ca_file);
    }

    Outcome outcome = RunExchange(settings, {{"CertHash", "hash"}});
    EXPECT_EQ(outcome.code, c.code);
    if (c.code == ULVAR_OK) {
      EXPECT_EQ(outcome.body, "<res/>");
      // Fatal on a mismatch, because the next line reads element 0.
      ASSERT_EQ(server.Requests().size(), 1u);
      EXPECT_EQ(server.Requests()[0].Header("CertHash"), "hash");
    } else {
      // RunExchange fills data_code only after config_end succeeds, so even the missing CA file
      // must surface in processEx, not in the settings.
      EXPECT_EQ(outcome.data_code, ULVAR_E_NO_RESPONSE);
      EXPECT_TRUE(server.Requests().empty()) << "nothing is sent to an unverified server";
    }
  }
}

// The trusted CA is named, so the expected error comes from a peer that does not speak TLS, not
// from a lack of trust.
TEST_F(UlvarTlsTest, PlainHttpServerBehindAnHttpsUrlFailsTheHandshake) {
  wendle::test::HttpTestServer server;
  ASSERT_TRUE(server.Start());
  Outcome outcome = RunExchange({{"ServerHost", "https://127.0.0.1:" +
                                                    std::to_string(server.port()) + "/adapter"},
                                 {"CAFile", TrustedCa()}});
  EXPECT_EQ(outcome.code, ULVAR_E_TLS);
}

}  // namespace
