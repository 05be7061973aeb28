// Values that cannot be stored end the flow with a level-3 line that says
// which value and why, and leave the day open so that the next call does
// the work again: a value its file refuses whatever the file holds refuses
// the reply before the first write, a file that cannot be written fails the
// call with -1. The log of every exported call is on disk when the call
// returns.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "end_to_end.h"
#include "exports/flows.h"
#include "fault_env.h"

namespace wendle::test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

// |base64| broken into lines of 64 characters, as PEM writes it.
std::string WithLineBreaks(const std::string& base64) {
  std::string out;
  for (size_t i = 0; i < base64.size(); i += 64) {
    if (i > 0) out += '\n';
    out += base64.substr(i, 64);
  }
  return out;
}

class StoreFailureTest : public EndToEndTest {
 protected:
  // An adapter reply whose texts reach the library exactly as given (CDATA
  // keeps line breaks), signed by |signer| over them.
  std::string LiteralAdapterReply(const std::string& notice_cert, const std::string& new_cert,
                                  const PkiCert& signer) const {
    std::string link = "<link type=\"notice\"><url>" + NoticeUrl() + "</url><cert><![CDATA[" +
                       notice_cert + "]]></cert>";
    if (!new_cert.empty()) link += "<adapter_newcert><![CDATA[" + new_cert + "]]></adapter_newcert>";
    link += "<signValue>" + signer.Sign(NoticeUrl() + notice_cert + new_cert) + "</signValue></link>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + link + "</res>\n";
  }
  std::string Adapter(const std::string& key) const {
    return IniValue(HeadPath(), "AdapterCacheData", key);
  }
};

// A verified value that its file refuses to store (a line break would add
// lines to the file) refuses the reply before anything is written: the
// result of a reply that does not verify, the cache head file and the
// settings file as they were, and the next call asks the adapter again.
TEST_F(StoreFailureTest, NoticeCertificateWithALineBreakRefusesTheReply) {
  const std::string head = ReadFileOrEmpty(HeadPath());
  const std::string cert = WithLineBreaks(pki().notice().Base64());
  AnswerAdapter(200, LiteralAdapterReply(cert, "", pki().adapter()));
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  std::string logged = cert;
  for (size_t at = logged.find('\n'); at != std::string::npos; at = logged.find('\n', at)) {
    logged.replace(at, 1, "\\x0A");
  }
  EXPECT_TRUE(log_.Has(3, "[CopeWithAdapterRetContent]cert " + logged +
                              " cannot be stored as NoticeServerCert in " + HeadPath() +
                              ", the value holds a line break; reply refused."))
      << log_.Text();
  EXPECT_EQ(ReadFileOrEmpty(HeadPath()), head);
  AnswerAdapter(200, GoodAdapterReply());
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(RequestsTo("/adapter").size(), 2u);
  EXPECT_EQ(Adapter("CurrentDayConnectOK"), "true");
  EXPECT_EQ(Adapter("NoticeServerCert"), pki().notice().Base64());
}

TEST_F(StoreFailureTest, RenewedCertificateWithALineBreakStoresNothing) {
  const std::string quillane = ReadFileOrEmpty(QuillanePath());
  const auto& renewed = pki().renewed_adapter();
  AnswerAdapter(200, LiteralAdapterReply(pki().notice().Base64(), WithLineBreaks(renewed.Base64()),
                                         renewed));
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_TRUE(log_.Has(3, " cannot be stored as AdapterServerCert in " + QuillanePath() +
                              ", the value holds a line break; reply refused."))
      << log_.Text();
  EXPECT_FALSE(log_.Has("[SetAdapterCertConfig]"));
  EXPECT_EQ(ReadFileOrEmpty(QuillanePath()), quillane);
  EXPECT_FALSE(FileExists(HeadPath()));
}

// A cache file that exists but cannot be read is never replaced by a merge:
// merged as an empty cache, its rewrite would hold the reply's notices alone
// and every cached one would be lost. The read fails through the Env, and
// on POSIX systems by the file's mode (0200) where the tests do not run as
// root, whom no mode stops.
TEST_F(StoreFailureTest, UnreadableCacheFileIsNeverReplacedByAMerge) {
  Configure();
  WriteCacheFile({{"A", "A old"}, {"B", "B old"}});
  const std::string cache = ReadFileOrEmpty(CachePath());
  AnswerNotices(200, NoticeReply({{"C", "C new"}}, "A;", "T2", pki().notice()));
  for (const bool by_mode : {false, true}) {
    SCOPED_TRACE(by_mode ? "mode 0200" : "reads fail");
    FaultEnv env;
    if (by_mode) {
#if defined(_WIN32)
      continue;
#else
      if (geteuid() == 0) {
        std::printf("(mode 0200 left out: the tests run as root, who reads any file)\n");
        continue;
      }
      ASSERT_EQ(chmod(CachePath().c_str(), 0200), 0);
#endif
    } else {
      env.unreadable.insert(CachePath());
    }
    const size_t log_start = log_.Text().size();
    const int result = RunGetMsgListFromMsgServer(&env, nullptr);
#if !defined(_WIN32)
    chmod(CachePath().c_str(), 0600);
#endif
    EXPECT_EQ(result, -1);
    EXPECT_NE(log_.Text().find(" L3 [CopeWithMsgContentFromMsgServer]" + CachePath() +
                                   " cache file cannot be read.",
                               log_start),
              std::string::npos);
    EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);
    EXPECT_FALSE(FileExists(CachePath() + ".damaged"));
    EXPECT_NE(IniValue(HeadPath(), "WendleHead", "CurrentDayConnectOK"), "true");
  }
}

TEST_F(StoreFailureTest, ReadOnlyCacheFolderFailsTheDeleteAndTheMerge) {
  Configure();
  WriteCacheFile({{"A", "A old"}, {"B", "B old"}});
  const std::string cache = ReadFileOrEmpty(CachePath());
  // Every replacement of a file in the cache folder refused as a read-only
  // folder refuses it (the tests run as any user, root included, whom the
  // folder's mode does not stop).
  FaultEnv env;
  env.read_only_folder = CacheDir();

  EXPECT_EQ(RunDeleteMsgFromCacheFile(&env, "B"), -1);
  EXPECT_TRUE(log_.Has(3, "[DeleteInvaldInMsgCacheDataFile]cache file " + CachePath() +
                              " not written, Permission denied."));

  AnswerNotices(200, NoticeReply({{"C", "C new"}}, "A;", "T2", pki().notice()));
  EXPECT_EQ(RunGetMsgListFromMsgServer(&env, nullptr), -1);
  EXPECT_TRUE(log_.Has(3, "[DeleteInvaldInMsgCacheDataFile]cache file " + CachePath() +
                              " not written, Permission denied."));
  EXPECT_TRUE(log_.Has(3, "[CopeWithMsgContentFromMsgServer]delete invalid msg from cache data "
                          "failed."));
  EXPECT_TRUE(log_.Has(3, "[GetMsgListFromMsgServer]cope with msg content returned failed"));
  EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);
  EXPECT_NE(IniValue(HeadPath(), "WendleHead", "CurrentDayConnectOK"), "true");
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "");

  // Once the folder takes writes again, the next call fetches the same
  // notices and merges them.
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_EQ(RequestsTo("/notices").size(), 2u);
  EXPECT_EQ(HostMessages(), (Messages{{"B", "B old"}, {"C", "C new"}}));
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T2");
}

TEST_F(StoreFailureTest, ReadOnlyCacheFolderFailsTheAppend) {
  Configure();
  WriteCacheFile({{"A", "A old"}});
  FaultEnv env;
  env.read_only_folder = CacheDir();  // as above
  AnswerNotices(200, NoticeReply({{"C", "C new"}}, "", "T2", pki().notice()));
  EXPECT_EQ(RunGetMsgListFromMsgServer(&env, nullptr), -1);
  EXPECT_TRUE(log_.Has(3, "[AddNewMsgListToCacheDataFile]cache file " + CachePath() +
                              " not written, Permission denied."));
  EXPECT_TRUE(log_.Has(3, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data failed."));
  EXPECT_EQ(HostMessages(), (Messages{{"A", "A old"}}));
  EXPECT_NE(IniValue(HeadPath(), "WendleHead", "CurrentDayConnectOK"), "true");
}

// Each exported call leaves its last line in the log file itself, not in a
// buffer that a crash of the host would lose. The file is read directly,
// without asking the log library to write it out first.
TEST_F(StoreFailureTest, LogIsOnDiskWhenAnExportedCallReturns) {
  const std::string log_file = log_.dir() + "/WendleBusiness.log";
  WriteCacheFile({{"A", "A old"}, {"B", "B old"}});
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string line;  // a level-1 line after the call's last level-3 line
  } cases[] = {
      {"GetConfigFromAdapter",
       [&] {
         AnswerAdapter(200, GoodAdapterReply());
         EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
       },
       "[CopeWithAdapterRetContent] VerifyAdapterSignResult ok"},
      {"GetMsgListFromMsgServer",
       [&] {
         AnswerNotices(200, NoticeReply({{"C", "C new"}}, "", "T9", pki().notice()));
         EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
       },
       "[GetMsgListFromMsgServer]return server time, T9."},
      {"GetMsgContentFromCacheFile",
       [&] {
         _MsgList_* head = nullptr;
         EXPECT_EQ(GetMsgContentFromCacheFile(head), 0);
         ReleaseMsgContentMemory(head);
       },
       "[GetOldMsgListCacheDataEx] msglist count, 3."},
      {"DeleteMsgFromCacheFile", [&] { EXPECT_EQ(DeleteMsgFromCacheFile("B"), 0); },
       "[DeleteInvaldInMsgCacheDataFile]exist invalid msgid, len B."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_NE(ReadFileOrEmpty(log_file).find(c.line), std::string::npos);
  }
}

}  // namespace
}  // namespace wendle::test
