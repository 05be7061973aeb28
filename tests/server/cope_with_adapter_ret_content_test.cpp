// CopeWithAdapterRetContent: what a verified adapter reply stores, in which
// order, and that an unverified one stores nothing. The component is
// scripted; the files are real.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fault_env.h"
#include "platform/env.h"
#include "scripted_component.h"
#include "server/adapter_reply.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::LogCapture;
using test::ScriptedComponent;
using test::TempDir;

constexpr char kSettingsCert[] = "SETTINGSCERT";

std::string Link(const std::string& fields) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><res><link type=\"notice\">" + fields +
         "<signValue>SIG</signValue></link></res>";
}

class CopeWithAdapterRetContentTest : public testing::Test {
 protected:
  void SetUp() override {
    // The host executable lives in host_.
    env_.host_executable_path = host_.path() + kPathSeparator + "host";
    test::WriteFile(host_.Sub("quillane.ini"),
                    std::string("[WLAN]\nAdapterAdress=http://adapter\nAdapterServerCert=") +
                        kSettingsCert + "\n");
    component_.OnBool("SOF_VerifySignedData", true);
    component_.OnText("SOF_GetCertEntity", "Wendle Test Adapter");
    component_.OnInt("SetUserConfig", 0);
    component_.OnInt("SOF_ValidateCert", 0);
  }
  int Cope(const std::string& reply) {
    return CopeWithAdapterRetContent(&env_, "UID-1", reply, cache_.path() + "/", 1, kSettingsCert);
  }
  std::string Quillane() const { return test::ReadFileOrEmpty(host_.Sub("quillane.ini")); }
  std::string Head() const { return test::ReadFileOrEmpty(cache_.Sub("WendleCacheHead.ini")); }
  // Every INI key write asked for, as "file:section:key".
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const auto& w : env_.profile_writes) {
      writes.push_back(w.path.substr(w.path.rfind(kPathSeparator) + 1) + ":" + w.section + ":" +
                       w.key);
    }
    return writes;
  }

  LogCapture log_;
  TempDir host_;
  TempDir cache_;
  test::FaultEnv env_;
  ScriptedComponent component_;
};

TEST_F(CopeWithAdapterRetContentTest, RenewedCertificateIsStoredBeforeTheConfiguration) {
  EXPECT_EQ(Cope(Link("<url>http://n/list?uid=</url><cert>NOTICECERT</cert>"
                      "<adapter_newcert>NEWCERT</adapter_newcert>")),
            0);

  auto verify = component_.CallsOf("SOF_VerifySignedData");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].Text(0), "NEWCERT");
  EXPECT_EQ(verify[0].Text(1), "http://n/list?uid=NOTICECERTNEWCERT");
  EXPECT_EQ(verify[0].Text(2), "SIG");

  const std::vector<std::string> writes = Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "quillane.ini:WLAN:AdapterServerCert");
  for (size_t i = 1; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].rfind("WendleCacheHead.ini:AdapterCacheData:", 0), 0u) << writes[i];
  }
  EXPECT_NE(Quillane().find("AdapterServerCert=NEWCERT"), std::string::npos) << Quillane();
  EXPECT_NE(Head().find("NoticeServerURL=http://n/list?uid="), std::string::npos) << Head();
  EXPECT_NE(Head().find("NoticeServerCert=NOTICECERT"), std::string::npos) << Head();
  EXPECT_NE(Head().find("CertUniqueID=UID-1"), std::string::npos) << Head();
}

TEST_F(CopeWithAdapterRetContentTest, WithoutRenewalTheSettingsFileIsLeftAlone) {
  const std::string before = Quillane();
  Cope(Link("<url>http://n/list?uid=</url><cert>NOTICECERT</cert>"));
  auto verify = component_.CallsOf("SOF_VerifySignedData");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].Text(0), kSettingsCert);
  EXPECT_EQ(verify[0].Text(1), "http://n/list?uid=NOTICECERT");
  EXPECT_EQ(Quillane(), before);
  EXPECT_NE(Head().find("NoticeServerURL=http://n/list?uid="), std::string::npos) << Head();
}

TEST_F(CopeWithAdapterRetContentTest, WithoutUrlOnlyTheCertificateIsRenewed) {
  Cope(Link("<cert>NOTICECERT</cert><adapter_newcert>NEWCERT</adapter_newcert>"));
  EXPECT_EQ(Writes(), std::vector<std::string>{"quillane.ini:WLAN:AdapterServerCert"});
  EXPECT_FALSE(test::FileExists(cache_.Sub("WendleCacheHead.ini")));
}

TEST_F(CopeWithAdapterRetContentTest, NothingIsStoredUnlessTheReplyVerifies) {
  const std::string before = Quillane();
  const std::string reply = Link("<url>http://n/</url><cert>C</cert><adapter_newcert>N</adapter_newcert>");

  // Each still gives 0: the reply was received, and nothing was to be stored.
  component_.OnBool("SOF_VerifySignedData", false);
  EXPECT_EQ(Cope(reply), 0);
  component_.OnBool("SOF_VerifySignedData", true);
  component_.OnInt("SOF_ValidateCert", 5);
  EXPECT_EQ(Cope(reply), 0);
  EXPECT_EQ(Cope("<res><link type=\"Notice\"><url>http://n/</url></link></res>"), 0);

  EXPECT_TRUE(env_.profile_writes.empty());
  EXPECT_EQ(Quillane(), before);
  EXPECT_FALSE(test::FileExists(cache_.Sub("WendleCacheHead.ini")));
  EXPECT_TRUE(log_.Has(3, "[CopeWithAdapterRetContent]parse returned content failed"));
  EXPECT_FALSE(log_.Has("[CopeWithAdapterRetContent] VerifyAdapterSignResult ok"));
}

// A value of a verified reply that cannot be stored gives -1; the renewed
// certificate goes first, and when it is refused nothing else is stored.
TEST_F(CopeWithAdapterRetContentTest, ValueThatCannotBeStoredGivesMinusOne) {
  const std::string reply = Link("<url>http://n/list?uid=</url><cert>NOTICECERT</cert>"
                                 "<adapter_newcert>NEWCERT</adapter_newcert>");
  struct Case {
    const char* key;
    const char* line;
  } cases[] = {
      {"AdapterServerCert", "[CopeWithAdapterRetContent]store adapter new cert failed"},
      {"Date", "[CopeWithAdapterRetContent]store msg server config failed"},
      {"NoticeServerURL", "[CopeWithAdapterRetContent]store msg server config failed"},
      {"CertUniqueID", "[CopeWithAdapterRetContent]store msg server config failed"},
      {"NoticeServerCert", "[CopeWithAdapterRetContent]store msg server config failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::remove(cache_.Sub("WendleCacheHead.ini").c_str());
    env_.profile_writes.clear();
    env_.refused_keys = {c.key};
    EXPECT_EQ(Cope(reply), -1);
    EXPECT_TRUE(log_.Has(3, c.line));
    EXPECT_EQ(Head().find("CurrentDayConnectOK=true"), std::string::npos) << Head();
    if (std::string(c.key) == "AdapterServerCert") {
      EXPECT_EQ(Writes(), std::vector<std::string>{"quillane.ini:WLAN:AdapterServerCert"});
    }
  }
}

}  // namespace
}  // namespace wendle
