// GetMsgListFromMsgServer from end to end, after GetConfigFromAdapter has
// stored the notice server's configuration: replies signed by the notice
// server's key, the real cache files, a real server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end.h"
#include "trickling_server.h"

namespace wendle::test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

const std::string kNoticeTitle = "\xE7\xB3\xBB\xE7\xBB\x9F\xE9\x80\x9A\xE7\x9F\xA5";  // 系统通知

class GetMsgListFromMsgServerTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    Configure();
  }
  std::string Head(const std::string& key) const { return IniValue(HeadPath(), "WendleHead", key); }
  // The head file of a configured notice server at |url|, as the adapter's
  // flow writes it, with the notice server's day record |day_record|.
  void WriteHead(const std::string& url, const std::string& day_record) const {
    WriteFile(HeadPath(), "[AdapterCacheData]\r\nNoticeServerURL=" + url + "\r\nCertUniqueID=" +
                              kStandardUniqueId + "\r\nNoticeServerCert=" +
                              pki().notice().Base64() + "\r\n" + day_record);
  }
};

TEST_F(GetMsgListFromMsgServerTest, MergesNewMessagesAndRemovesInvalidOnes) {
  WriteCacheFile({{"A", "A old"}, {"B", "B old"}, {"B", "B again"}, {"K", "K kept"}});
  // "A" is cached already and stays as it was; both cached "B" go before the
  // reply's own "B" is added; "Z" is not cached and the empty identifier
  // matches nothing.
  AnswerNotices(200, NoticeReply({{"C", kNoticeTitle}, {"A", "A new"}, {"B", "B new"}, {"D", "D"}},
                                 "B;Z;", "2024-06-01T12:00:00", pki().notice()));
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0) << log_.Text();
  EXPECT_STREQ(buffer, "2024-06-01T12:00:00");

  EXPECT_EQ(HostMessages(),
            (Messages{{"A", "A old"},
                      {"K", "K kept"},
                      {"C", Gbk(kNoticeTitle)},
                      {"B", "B new"},
                      {"D", "D"}}));
  EXPECT_EQ(Head("lastTime"), "2024-06-01T12:00:00");
  EXPECT_EQ(Head("CurrentDayConnectOK"), "true");
  EXPECT_EQ(Head("CertUniqueID"), kStandardUniqueId);
  EXPECT_EQ(Head("Date"), Today());

  auto requests = RequestsTo("/notices");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/notices?uid=" + std::string(kStandardUniqueId));

  // The host deletes one; the others stay in their order.
  EXPECT_EQ(DeleteMsgFromCacheFile("C"), 0);
  EXPECT_EQ(HostMessages(), (Messages{{"A", "A old"}, {"K", "K kept"}, {"B", "B new"}, {"D", "D"}}));
}

// Neither a deletion nor an addition: the cache file is not rewritten (a
// rewrite replaces the file, so it would come back as another file).
TEST_F(GetMsgListFromMsgServerTest, ReplyWithNothingToChangeLeavesTheFileUntouched) {
  WriteCacheFile({{"A", "A old"}});
  std::uint64_t before = 0;
  ASSERT_TRUE(FileIdentity(CachePath(), &before));
  const std::string cache = ReadFileOrEmpty(CachePath());
  AnswerNotices(200, NoticeReply({{"A", "A new"}}, "Z;", "T1", pki().notice()));
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  std::uint64_t after = 0;
  ASSERT_TRUE(FileIdentity(CachePath(), &after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);
  EXPECT_EQ(HostMessages(), (Messages{{"A", "A old"}}));
  EXPECT_TRUE(log_.Has(1, "[CheckNewMsgListInOldMsgListData]new msgid have exist, A."));
}

TEST_F(GetMsgListFromMsgServerTest, RequestCarriesTheLastServerTime) {
  WriteFile(HeadPath(), ReadFileOrEmpty(HeadPath()) + "[WendleHead]\r\nlastTime=20240531235959\r\n");
  AnswerNotices(200, NoticeReply({{"N", "new"}}, "", "", pki().notice()));
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0);
  // Without a server time the host gets an empty text, and the last one stays.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Head("lastTime"), "20240531235959");
  auto requests = RequestsTo("/notices");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/notices?uid=" + std::string(kStandardUniqueId) + "&lastTime=20240531235959");
  EXPECT_EQ(HostMessages(), (Messages{{"N", "new"}}));
}

TEST_F(GetMsgListFromMsgServerTest, LongServerTimeIsCutToTheHostsBuffer) {
  std::string time = "2024-06-01T12:00:00.";
  while (time.size() < 100) time += static_cast<char>('0' + time.size() % 10);
  AnswerNotices(200, NoticeReply({}, "", time, pki().notice()));
  char buffer[2 * WENDLE_SERVER_TIME_BUFFER_SIZE];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0);

  EXPECT_EQ(std::string(buffer), time.substr(0, WENDLE_SERVER_TIME_BUFFER_SIZE - 1));
  for (size_t i = WENDLE_SERVER_TIME_BUFFER_SIZE; i < sizeof buffer; ++i) {
    ASSERT_EQ(buffer[i], 'X') << "byte " << i << " written";
  }
  EXPECT_EQ(Head("lastTime"), time);  // recorded whole
}

TEST_F(GetMsgListFromMsgServerTest, RefusalRecordsSuccessAndLeavesTheCache) {
  WriteCacheFile({{"A", "A old"}});
  const std::string cache = ReadFileOrEmpty(CachePath());
  AnswerNotices(403, "<res><msglist><msg><id>X</id></msg></msglist></res>");
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Head("CurrentDayConnectOK"), "true");
  EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);

  // The day's contact succeeded: the next call does not ask again.
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_EQ(RequestsTo("/notices").size(), 1u);
}

// 401 and an unreachable server alike: three failed attempts a day, then
// no more contact until the day changes.
TEST_F(GetMsgListFromMsgServerTest, FailedContactsAreCountedForTheDay) {
  for (const bool unreachable : {false, true}) {
    SCOPED_TRACE(unreachable ? "unreachable" : "401");
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::string url = unreachable ? refusing.Url("/notices?uid=") : NoticeUrl();
    WriteHead(url, "");
    AnswerNotices(401, "no");
    const size_t before = RequestsTo("/notices").size();

    for (int attempt = 1; attempt <= 3; ++attempt) {
      char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
      EXPECT_EQ(GetMsgListFromMsgServer(buffer), -1);
      EXPECT_STREQ(buffer, "stale");
      EXPECT_EQ(Head("TryConnectCount"), std::to_string(attempt));
      EXPECT_EQ(Head("CurrentDayConnectOK"), "false");
    }
    EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 3);
    EXPECT_EQ(RequestsTo("/notices").size() - before, unreachable ? 0u : 3u);
  }
}

// The 15-second bound holds against a notice server that sends its reply a
// byte every 300 ms for 30 s: the call fails with -1 while the server is
// still sending, on the timeout, and counts a failed attempt.
TEST_F(GetMsgListFromMsgServerTest, TricklingServerIsLeftAtTheBound) {
  TricklingServer slow({TrickleEnd::kCloses, 100, 300, false});
  ASSERT_TRUE(slow.Start());
  WriteHead(slow.Url("/notices?uid="), "");
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), -1);
  EXPECT_EQ(slow.Requests(), 1);
  EXPECT_EQ(slow.TricklesCompleted(), 0) << "the call waited for the server's last byte";
  EXPECT_TRUE(log_.Has(3, "[ConnectServer]Call ulvar_http_processEx error(1007)."))
      << log_.Text();
  EXPECT_STREQ(buffer, "stale");
  EXPECT_EQ(Head("TryConnectCount"), "1");
  EXPECT_EQ(Head("CurrentDayConnectOK"), "false");
}

// The count belongs to its day: three failures recorded yesterday leave
// today's attempts open, and today's first success is recorded.
TEST_F(GetMsgListFromMsgServerTest, NextDayStartsAFreshCount) {
  const std::string yesterdays_failures =
      "[WendleHead]\r\nDate=2000-01-01\r\nTryConnectCount=3\r\nCurrentDayConnectOK=false\r\n";
  WriteHead(NoticeUrl(), yesterdays_failures);
  AnswerNotices(401, "no");
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), -1);
  EXPECT_EQ(Head("Date"), Today());
  EXPECT_EQ(Head("TryConnectCount"), "1");
  EXPECT_EQ(RequestsTo("/notices").size(), 1u);

  WriteHead(NoticeUrl(), yesterdays_failures);
  AnswerNotices(200, NoticeReply({{"N", "new"}}, "", "T", pki().notice()));
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_EQ(Head("Date"), Today());
  EXPECT_EQ(Head("CurrentDayConnectOK"), "true");
  EXPECT_EQ(RequestsTo("/notices").size(), 2u);
  EXPECT_EQ(HostMessages(), (Messages{{"N", "new"}}));
}

// An id with blanks at its ends (here from character references) comes
// back from the cache file as the reply gave it: the next fetch finds it
// cached and does not append it again, and the server's invalidation of it
// matches.
TEST_F(GetMsgListFromMsgServerTest, IdWithEndBlanksIsKeptOnceAndCanBeInvalidated) {
  const std::string before_fetches = ReadFileOrEmpty(HeadPath());
  const std::string id = "&#x20;N1&#x20;";
  AnswerNotices(200, NoticeReply({{id, "&#x20;two&#x20; blanks"}}, "", "T1", pki().notice()));
  for (int fetch = 1; fetch <= 2; ++fetch) {
    SCOPED_TRACE(fetch);
    WriteFile(HeadPath(), before_fetches);  // today's contact not yet made
    EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
    EXPECT_EQ(HostMessages(), (Messages{{" N1 ", " two  blanks"}}));
  }
  EXPECT_TRUE(log_.Has(1, "[CheckNewMsgListInOldMsgListData]new msgid have exist,  N1 ."));

  WriteFile(HeadPath(), before_fetches);
  AnswerNotices(200, NoticeReply({}, id, "T2", pki().notice()));
  EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_EQ(HostMessages(), Messages{});
  EXPECT_TRUE(log_.Has(1, "[CopeWithMsgContentFromMsgServer]delete msgid,  N1 ."));
}

TEST_F(GetMsgListFromMsgServerTest, ReplyThatFailsVerificationChangesNothing) {
  WriteCacheFile({{"A", "A old"}});
  const std::string cache = ReadFileOrEmpty(CachePath());
  const std::string head = ReadFileOrEmpty(HeadPath());
  AnswerNotices(200, NoticeReply({{"C", "C"}}, "A", "2024-06-01", pki().adapter()));
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), -1);
  EXPECT_STREQ(buffer, "stale");
  EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);
  EXPECT_EQ(ReadFileOrEmpty(HeadPath()), head);

  // Nothing was recorded for the day: the next call asks again.
  AnswerNotices(200, NoticeReply({{"C", "C"}}, "A", "2024-06-01", pki().notice()));
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0);
  EXPECT_EQ(RequestsTo("/notices").size(), 2u);
  EXPECT_EQ(HostMessages(), (Messages{{"C", "C"}}));
}

}  // namespace
}  // namespace wendle::test
