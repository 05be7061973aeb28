// WendleBusiness.dll as a Windows host uses it: loaded with LoadLibrary, its
// five functions found by the names a host built with the platform's
// compiler imports, COM initialised on the calling thread, the client's
// certificate component registered in this process with
// CoRegisterClassObject, both servers on 127.0.0.1, and the system's own
// per-user folder, version, INI functions and ANSI code page (936).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WendleBusiness.h"
#include "loopback_http_server.h"
#include "scripted_component.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::LogCapture;
using test::LoopbackHttpServer;
using test::ScriptedComponent;

using GetConfigFromAdapterFn = int(__cdecl*)(const char*);
using GetMsgListFromMsgServerFn = int(__cdecl*)(char*);
using GetMsgContentFromCacheFileFn = int(__cdecl*)(_MsgList_*&);
using ReleaseMsgContentMemoryFn = void(__cdecl*)(_MsgList_*);
using DeleteMsgFromCacheFileFn = int(__cdecl*)(const char*);

constexpr char kKeyId[] = "KEY-0001";
constexpr char kCertHash[] = "Q2VydEhhc2g=";
constexpr char kServerTime[] = "2024-05-01 10:00:00";
// "系统通知" ("system notice") in UTF-8, as the server sends it, and in GBK,
// as the host gets it back.
constexpr char kTitleUtf8[] = "\xE7\xB3\xBB\xE7\xBB\x9F\xE9\x80\x9A\xE7\x9F\xA5";
constexpr char kTitleGbk[] = "\xCF\xB5\xCD\xB3\xCD\xA8\xD6\xAA";
// "[加载Zandor控件失败]" in GBK.
constexpr char kLoadComponentFailedGbk[] =
    "[\xBC\xD3\xD4\xD8Zandor\xBF\xD8\xBC\xFE\xCA\xA7\xB0\xDC]";

std::filesystem::path ExecutableFolder() {
  char path[MAX_PATH] = {0};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// The per-user folder of the system's major version 6 ("Low"), as a host on
// the systems the library serves finds it.
std::string ExpectedCacheDirectory() {
  const char* profile = std::getenv("USERPROFILE");
  return std::string(profile != nullptr ? profile : "") + "\\AppData\\LocalLow\\Tarvel\\Wendle\\";
}

class WindowsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryA("WendleBusiness.dll");
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << ::GetLastError();
    get_config_ = Find<GetConfigFromAdapterFn>("?GetConfigFromAdapter@@YAHPBD@Z");
    get_msg_list_ = Find<GetMsgListFromMsgServerFn>("?GetMsgListFromMsgServer@@YAHPAD@Z");
    get_content_ =
        Find<GetMsgContentFromCacheFileFn>("?GetMsgContentFromCacheFile@@YAHAAPAU_MsgList_@@@Z");
    release_ = Find<ReleaseMsgContentMemoryFn>("?ReleaseMsgContentMemory@@YAXPAU_MsgList_@@@Z");
    delete_ = Find<DeleteMsgFromCacheFileFn>("?DeleteMsgFromCacheFile@@YAHPBD@Z");
    ASSERT_TRUE(get_config_ && get_msg_list_ && get_content_ && release_ && delete_);

    // Each test starts without the library's files.
    std::error_code ec;
    std::filesystem::remove(CacheDir() + "WendleCacheHead.ini", ec);
    std::filesystem::remove(CacheDir() + "WendleCacheData.xml", ec);

    ScriptKey();
    ASSERT_TRUE(server_.Start());
    server_.Answer("/adapter", 200, AdapterReply());
    server_.Answer("/notices", 200, NoticeReply());
    quillane_ = ExecutableFolder() / "data" / "quillane.ini";
    test::WriteFile(quillane_.string(), "[WLAN]\r\nAdapterAdress=" + server_.Url("/adapter") +
                                            "\r\nAdapterServerCert=ADAPTER-CERT\r\n");
  }

  void TearDown() override {
    server_.Stop();
    std::error_code ec;
    std::filesystem::remove(quillane_, ec);
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  template <typename Fn>
  Fn Find(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }

  static std::string CacheDir() { return ExpectedCacheDirectory(); }

  // One key holding one certificate; every signature and certificate good.
  void ScriptKey() {
    component_.OnText("SOF_GetUserList", "Test User||SK/dev1/cert1&&&");
    component_.OnText("GetDeviceInfo", kKeyId);
    component_.OnText("SOF_ExportUserCert", "USER-CERT");
    component_.OnText("SOF_GetCertInfoByOid", "UID-1");
    component_.OnText("SOF_GetCertEntity", "Test User");
    component_.OnText("SOF_HashData", kCertHash);
    component_.OnBool("SOF_VerifySignedData", true);
    component_.OnInt("SetUserConfig", 0);
    component_.OnInt("SOF_ValidateCert", 0);
  }

  std::string AdapterReply() const {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res><link><url>" +
           server_.Url("/notices?uid=") +
           "</url><cert>NOTICE-CERT</cert><signValue>c2lnbmVk</signValue></link></res>\n";
  }

  static std::string NoticeReply() {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>") +
           "<msglist type=\"notice\" currentTime=\"" + kServerTime + "\">\n" +
           "<msg><id>n1</id><title>" + kTitleUtf8 +
           "</title><content>one</content><url>http://notice.example/n1</url>"
           "<startDate>2000-01-01</startDate><endDate>2999-12-31</endDate></msg>"
           "<msg><id>n2</id><title>Second</title><content>two</content>"
           "<url>http://notice.example/n2</url>"
           "<startDate>2000-01-01</startDate><endDate>2999-12-31</endDate></msg>\n"
           "</msglist><signValue>c2lnbmVk</signValue></res>\n";
  }

  // The cached notices valid today as (id, title) pairs.
  std::vector<std::pair<std::string, std::string>> HostMessages() {
    std::vector<std::pair<std::string, std::string>> out;
    _MsgList_* head = nullptr;
    EXPECT_EQ(get_content_(head), 0);
    for (const _MsgList_* node = head; node != nullptr; node = node->next) {
      out.emplace_back(node->id != nullptr ? node->id : "",
                       node->title != nullptr ? node->title : "");
    }
    release_(head);
    return out;
  }

  HMODULE module_ = nullptr;
  GetConfigFromAdapterFn get_config_ = nullptr;
  GetMsgListFromMsgServerFn get_msg_list_ = nullptr;
  GetMsgContentFromCacheFileFn get_content_ = nullptr;
  ReleaseMsgContentMemoryFn release_ = nullptr;
  DeleteMsgFromCacheFileFn delete_ = nullptr;
  LogCapture log_;
  ScriptedComponent component_;
  LoopbackHttpServer server_;
  std::filesystem::path quillane_;
};

TEST_F(WindowsHostTest, SystemIsVersionSixWithCodePage936) {
  // The premises of the tests below: the systems the library serves.
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(::GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(::GetACP(), 936u);
}

TEST_F(WindowsHostTest, CacheDirectoryIsTheLowIntegrityLocalAppDataFolder) {
  _MsgList_* head = nullptr;
  // No cache file yet: an empty list, but the directory is made.
  ASSERT_EQ(get_content_(head), 0);
  EXPECT_EQ(head, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(CacheDir())) << CacheDir();
  ASSERT_EQ(get_config_(kKeyId), 0);
  EXPECT_TRUE(std::filesystem::exists(CacheDir() + "WendleCacheHead.ini"));
}

TEST_F(WindowsHostTest, BothServerFlowsThenReadAndDelete) {
  ASSERT_EQ(get_config_(kKeyId), 0);
  std::vector<test::LoopbackRequest> adapter = server_.RequestsTo("/adapter");
  ASSERT_EQ(adapter.size(), 1u);
  EXPECT_EQ(adapter[0].headers["certhash"], kCertHash);
  EXPECT_EQ(component_.CallsOf("SOF_VerifySignedData").size(), 1u);

  char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE] = "untouched";
  ASSERT_EQ(get_msg_list_(server_time), 0) << log_.Text();
  EXPECT_STREQ(server_time, kServerTime);
  std::vector<test::LoopbackRequest> notices = server_.RequestsTo("/notices");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].target.rfind("/notices?uid=UID-1", 0), 0u) << notices[0].target;
  EXPECT_EQ(component_.CallsOf("SOF_VerifySignedData").size(), 2u);
  EXPECT_EQ(component_.alive(), 0);  // every instance released

  using Messages = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(HostMessages(), (Messages{{"n1", kTitleGbk}, {"n2", "Second"}}));
  EXPECT_EQ(delete_("n1"), 0);
  EXPECT_EQ(HostMessages(), (Messages{{"n2", "Second"}}));

  // Today's contacts succeeded: no further exchange.
  EXPECT_EQ(get_config_(kKeyId), 0);
  EXPECT_EQ(get_msg_list_(server_time), 0);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(WindowsHostTest, ComponentThatCannotBeCreatedFailsBothServerFlows) {
  component_.FailCreation(true);
  EXPECT_EQ(get_config_(kKeyId), -1);
  EXPECT_TRUE(log_.Has(3, kLoadComponentFailedGbk)) << log_.Text();
  EXPECT_TRUE(server_.Requests().empty());

  component_.FailCreation(false);
  ASSERT_EQ(get_config_(kKeyId), 0);
  component_.FailCreation(true);
  char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE] = "";
  // The reply arrives but cannot be verified.
  EXPECT_EQ(get_msg_list_(server_time), -1);
  EXPECT_EQ(server_.RequestsTo("/notices").size(), 1u);
  EXPECT_EQ(HostMessages().size(), 0u);
}

}  // namespace
}  // namespace wendle
