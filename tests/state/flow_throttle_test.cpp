// The daily throttle through the two server flows, with a cache head file
// prepared by the test and the clock set by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "exports/flows.h"
#include "fault_env.h"
#include "http_test_server.h"
#include "scripted_component.h"
#include "state/cache_head_file.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::HttpTestServer;
using test::LogCapture;
using test::ReadFileOrEmpty;
using test::RefusingPort;
using test::ScopedEnvVar;
using test::TempDir;
using test::WriteFile;

class FlowThrottleTest : public ::testing::Test {
 protected:
  FlowThrottleTest()
      : data_home_("XDG_DATA_HOME", tmp_.path()), real_(Env::NewPlatformEnv()), env_(real_.get()) {
    env_.today = "2024-03-01";
    server_.server().Get("/notice", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<res/>", "text/xml");
    });
  }

  std::string Dir() const { return tmp_.path() + "/Tarvel/Wendle/"; }
  std::string HeadFile() const { return CacheHeadFilePath(Dir()); }
  void PrepareHeadFile(const std::string& contents) { WriteFile(HeadFile(), contents); }

  TempDir tmp_;
  ScopedEnvVar data_home_;
  LogCapture log_;
  std::unique_ptr<Env> real_;
  test::FaultEnv env_;
  HttpTestServer server_;
};

// ---------------------------------------------------------------------------
// GetMsgListFromMsgServer

TEST_F(FlowThrottleTest, MsgServerDayAlreadySuccessfulGivesZeroWithoutContact) {
  ASSERT_TRUE(server_.Start());
  const std::string head = "[WendleHead]\nlastTime=2024-03-01 08:00:00\nDate=2024-03-01\n"
                           "CurrentDayConnectOK=true\n[AdapterCacheData]\nNoticeServerURL=" +
                           server_.Url("/notice?certId=") + "\nCertUniqueID=UID-1\n";
  PrepareHeadFile(head);
  char buffer[32];
  std::memset(buffer, 'Z', sizeof buffer);

  EXPECT_EQ(RunGetMsgListFromMsgServer(&env_, buffer), 0);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Z'));
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()), head);
  EXPECT_TRUE(log_.Has(1, "[GetMsgListFromMsgServer]CheckConnectMsgServerOKOnCurrentDay, return 0."));
  EXPECT_TRUE(log_.Has(2, "[GetMsgListFromMsgServer]this day have connect ok, need not try again."));
}

TEST_F(FlowThrottleTest, MsgServerAfterThreeFailuresGivesThreeUntilTheNextDay) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string head =
      "[WendleHead]\nlastTime=2024-02-28 09:00:00\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
      "TryConnectCount=3\n[AdapterCacheData]\nNoticeServerURL=" +
      refusing.Url("/notice?certId=") + "\nCertUniqueID=UID-1\n";
  PrepareHeadFile(head);

  EXPECT_EQ(RunGetMsgListFromMsgServer(&env_, nullptr), 3);
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()), head);
  EXPECT_TRUE(log_.Has(3,
                       "[GetMsgListFromMsgServer]this day connect error, and exceed maxisize "
                       "count, need not try again."));
  EXPECT_FALSE(log_.Has("[GetMsgListFromMsgServer]spell url"));

  // The next day it tries again: the contact fails and starts the day's record.
  env_.today = "2024-03-02";
  EXPECT_EQ(RunGetMsgListFromMsgServer(&env_, nullptr), -1);
  EXPECT_TRUE(log_.Has(1, "[GetMsgListFromMsgServer]spell url, " +
                              refusing.Url("/notice?certId=UID-1&lastTime=2024-02-28%2009%3A00%3A00") +
                              "."));
  EXPECT_TRUE(log_.Has(3, "[GetMsgListFromMsgServer]connect msg server failed"));
  auto env = real_.get();
  EXPECT_EQ(ReadNoticeHeadKey(env, Dir(), "Date"), "2024-03-02");
  EXPECT_EQ(ReadNoticeHeadKey(env, Dir(), "CurrentDayConnectOK"), "false");
  EXPECT_EQ(ReadNoticeHeadKey(env, Dir(), "TryConnectCount"), "1");
  EXPECT_EQ(ReadNoticeHeadKey(env, Dir(), "lastTime"), "2024-02-28 09:00:00");
}

TEST_F(FlowThrottleTest, MsgServerWithoutConfigurationCountsThreeFailedAttempts) {
  // No configuration stored: the empty URL fails in the exchange and counts.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    EXPECT_EQ(RunGetMsgListFromMsgServer(&env_, nullptr), -1);
    EXPECT_EQ(ReadNoticeHeadKey(real_.get(), Dir(), "TryConnectCount"), std::to_string(attempt));
  }
  EXPECT_EQ(RunGetMsgListFromMsgServer(&env_, nullptr), 3);
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()),
            "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=3\n");
}

// ---------------------------------------------------------------------------
// GetConfigFromAdapter: the component names the certificate "UID-1".

class ConfigFlowThrottleTest : public FlowThrottleTest {
 protected:
  ConfigFlowThrottleTest() {
    component_.OnText("SOF_GetUserList", "name||SK/dev1/c1");
    component_.OnText("GetDeviceInfo", "KEY1");
    component_.OnText("SOF_ExportUserCert", "MIIB");
    component_.OnText("SOF_GetCertInfoByOid", "UID-1");
  }

  // Whether a settings file lies beside this test's executable (the flow
  // would then go on to contact the adapter it names).
  bool HostHasSettingsFile() {
    std::string exe;
    if (!real_->GetHostExecutablePath(&exe)) return true;
    std::filesystem::path dir = std::filesystem::path(exe).parent_path();
    return std::filesystem::exists(dir / "quillane.ini") ||
           std::filesystem::exists(dir / "data" / "quillane.ini");
  }

  test::ScriptedComponent component_;
};

TEST_F(ConfigFlowThrottleTest, AdapterDayAlreadySuccessfulForThisCertificateGivesZero) {
  const std::string head =
      "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\nCertUniqueID=UID-1\n"
      "NoticeServerURL=http://notice/\nNoticeServerCert=MIINOTICE\n";
  PrepareHeadFile(head);

  EXPECT_EQ(RunGetConfigFromAdapter(&env_, "KEY1"), 0);
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()), head);
  EXPECT_TRUE(log_.Has(1, "[GetConfigFromAdapter]CheckConnectAdapterOKOnCurrentDay, return 0."));
  EXPECT_TRUE(log_.Has(2, "[GetConfigFromAdapter]this day have connect ok, need not try again."));
  EXPECT_FALSE(log_.Has("[GetAdapterUrlConfig]"));
}

TEST_F(ConfigFlowThrottleTest, AdapterAfterThreeFailuresGivesThree) {
  const std::string head =
      "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=3\n";
  PrepareHeadFile(head);

  EXPECT_EQ(RunGetConfigFromAdapter(&env_, "KEY1"), 3);
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()), head);
  EXPECT_TRUE(log_.Has(3,
                       "[GetConfigFromAdapter]this day connect error, and exceed maxisize count, "
                       "need not try again."));
  EXPECT_FALSE(log_.Has("[GetAdapterUrlConfig]"));
}

// Another certificate on the key, or the next day, goes on to the adapter
// settings file (there is none beside this test program).
TEST_F(ConfigFlowThrottleTest, AnotherCertificateOrTheNextDayTriesAgain) {
  if (HostHasSettingsFile()) GTEST_SKIP() << "a quillane.ini lies beside the test program";
  PrepareHeadFile(
      "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\nCertUniqueID=UID-0\n");
  EXPECT_EQ(RunGetConfigFromAdapter(&env_, "KEY1"), -1);
  EXPECT_TRUE(log_.Has(1, "[GetConfigFromAdapter]CheckConnectAdapterOKOnCurrentDay, return 1."));
  EXPECT_TRUE(log_.Has(3, "[GetConfigFromAdapter]not get adapter url from quillane.ini file."));

  PrepareHeadFile(
      "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=3\n");
  env_.today = "2024-03-02";
  LogCapture next_day;
  EXPECT_EQ(RunGetConfigFromAdapter(&env_, "KEY1"), -1);
  EXPECT_TRUE(next_day.Has(1, "[GetConfigFromAdapter]CheckConnectAdapterOKOnCurrentDay, return 1."));
  EXPECT_TRUE(next_day.Has(3, "[GetConfigFromAdapter]not get adapter url from quillane.ini file."));
}

}  // namespace
}  // namespace wendle
