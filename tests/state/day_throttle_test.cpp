// The cache head file's day checks and recorders over real files, with the
// clock fixed to one day.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fault_env.h"
#include "state/cache_head_file.h"
#include "state/day_throttle.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

// The file texts in the tables spell this date out, and 2024-02-29 beside it is the day before in
// a leap year. Changing this constant alone would turn every "today" row into a record of another
// day.
constexpr char kToday[] = "2024-03-01";

class CacheHeadTest : public ::testing::Test {
 protected:
  CacheHeadTest() : real_(Env::NewPlatformEnv()), env_(real_.get()) { env_.today = kToday; }

  // The path ends with the separator, which is the form of directory the checks, recorders and key
  // functions are given throughout these tests.
  std::string Dir() const { return tmp_.path() + kPathSeparator; }
  std::string HeadFile() const { return CacheHeadFilePath(Dir()); }

  TempDir tmp_;
  std::unique_ptr<Env> real_;
  test::FaultEnv env_;
};

TEST_F(CacheHeadTest, FileSitsInTheCacheDirectory) {
  // Dir() already ends in a separator, and the path must still hold just one before the file name.
  EXPECT_EQ(CacheHeadFilePath(Dir()), tmp_.path() + "/WendleCacheHead.ini");
}

// ---------------------------------------------------------------------------
// Day checks: one table for both servers.

enum class Server { kNotice, kAdapter };

// The results in the table read as follows: 0 when today's record says success, 1 when nothing
// counts for today yet, 2 when today was tried without success and the count is below three, 3
// when the count is three or more. With 0 and 1 the reported count is 0 even if the file holds
// another number, as in NoticeTodayOk, where the file says 2.
struct CheckCase {
  const char* name;
  Server server;
  const char* file;  // nullptr: no cache head file
  int expected_result;
  int expected_count;
  const char* expected_last_time;  // notice server only
};
// GoogleTest finds this overload through the namespace of CheckCase, so it has to stay beside the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// CacheHeadTest already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DayCheckTest : public CacheHeadTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DayCheckTest, GivesResultCountAndLastTime) {
  const CheckCase& c = GetParam();
  if (c.file != nullptr) WriteFile(HeadFile(), c.file);
  // The start value is one that no row expects, so a check that returned without setting the count
  // would fail here.
  int count = -12345;
  int result;
  if (c.server == Server::kNotice) {
    // The old text must go even when there is nothing to read: NoticeNoFile expects an empty
    // string, not "stale".
    std::string last_time = "stale";
    result = CheckConnectMsgServerOKOnCurrentDay(&env_, Dir(), &last_time, &count);
    EXPECT_EQ(last_time, c.expected_last_time);
  } else {
    // The identifier decides between 0 and 1 when today's record says "true": a file with UID-1
    // gives 0 and one with UID-0 gives 1. The adapter check has no last time to hand back, so
    // those rows leave that field empty and it is not compared.
    result = CheckConnectAdapterOKOnCurrentDay(&env_, Dir(), "UID-1", &count);
  }
  EXPECT_EQ(result, c.expected_result);
  EXPECT_EQ(count, c.expected_count);
  // A check only reads.
  EXPECT_EQ(test::FileExists(HeadFile()), c.file != nullptr);
  // Comparing the bytes also catches a check that rewrites the file with the same keys in another
  // layout.
  if (c.file != nullptr) {
    EXPECT_EQ(ReadFileOrEmpty(HeadFile()), c.file);
  }
}

// The count rows leave CurrentDayConnectOK out, and the check treats that like a value other than
// "true": "2 tries" gives count 2 and result 2, "+3" gives 3 and 3. A negative count stays below
// three, so -1 gives result 2 with the count passed on as -1. The row names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayCheckTest,
    ::testing::Values(
        // No file: nothing recorded for today.
        CheckCase{"NoticeNoFile", Server::kNotice, nullptr, 1, 0, ""},
        CheckCase{"AdapterNoFile", Server::kAdapter, nullptr, 1, 0, ""},
        // Yesterday's record, whatever it holds, starts a new day.
        CheckCase{"NoticeYesterdayOk", Server::kNotice,
                  "[WendleHead]\nlastTime=T1\nDate=2024-02-29\nCurrentDayConnectOK=true\n", 1, 0,
                  "T1"},
        CheckCase{"NoticeYesterdayThreeFailures", Server::kNotice,
                  "[WendleHead]\nDate=2024-02-29\nCurrentDayConnectOK=false\nTryConnectCount=3\n",
                  1, 0, ""},
        CheckCase{"AdapterYesterdayThreeFailures", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-02-29\nCurrentDayConnectOK=false\n"
                  "TryConnectCount=3\n",
                  1, 0, ""},
        CheckCase{"NoticeEmptyDate", Server::kNotice,
                  "[WendleHead]\nDate=\nCurrentDayConnectOK=true\n", 1, 0, ""},
        // The other section's record does not count.
        CheckCase{"NoticeIgnoresAdapterRecord", Server::kNotice,
                  "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n", 1, 0, ""},
        // Today with "true".
        CheckCase{"NoticeTodayOk", Server::kNotice,
                  "[WendleHead]\nlastTime=2024-03-01 08:00:00\nDate=2024-03-01\n"
                  "CurrentDayConnectOK=true\nTryConnectCount=2\n",
                  0, 0, "2024-03-01 08:00:00"},
        CheckCase{"AdapterTodayOkSameCertificate", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                  "CertUniqueID=UID-1\n",
                  0, 0, ""},
        CheckCase{"AdapterTodayOkAnotherCertificate", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                  "TryConnectCount=2\nCertUniqueID=UID-0\n",
                  1, 0, ""},
        // "true" is compared byte for byte.
        CheckCase{"NoticeTrueInCapitalsIsNotTrue", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=TRUE\nTryConnectCount=1\n",
                  2, 1, ""},
        // Today with "false" and counts empty, 2 and 3.
        CheckCase{"NoticeTodayFailedNoCount", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\n", 2, 0, ""},
        CheckCase{"NoticeTodayFailedTwice", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=2\n",
                  2, 2, ""},
        CheckCase{"NoticeTodayFailedThrice", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=3\n",
                  3, 3, ""},
        CheckCase{"AdapterTodayFailedNoCount", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n", 2, 0, ""},
        CheckCase{"AdapterTodayFailedTwice", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
                  "TryConnectCount=2\n",
                  2, 2, ""},
        CheckCase{"AdapterTodayFailedThrice", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
                  "TryConnectCount=3\n",
                  3, 3, ""},
        // The count is the leading decimal number, read as the C runtime does.
        CheckCase{"CountWithTrailingText", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nTryConnectCount=2 tries\n", 2, 2, ""},
        CheckCase{"CountWithSignAndTab", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nTryConnectCount=+\t4\n", 2, 0, ""},
        CheckCase{"CountWithPlusSign", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nTryConnectCount=+3\n", 3, 3, ""},
        CheckCase{"CountNegative", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-03-01\nTryConnectCount=-1\n", 2, -1, ""},
        CheckCase{"CountNotANumber", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nTryConnectCount=x3\n", 2, 0, ""},
        CheckCase{"CountTooLargeSaturates", Server::kNotice,
                  "[WendleHead]\nDate=2024-03-01\nTryConnectCount=99999999999999999999\n", 3,
                  INT_MAX, ""},
        CheckCase{"CountTooSmallSaturates", Server::kAdapter,
                  "[AdapterCacheData]\nDate=2024-03-01\nTryConnectCount=-99999999999999999999\n",
                  2, INT_MIN, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Recorders: each step runs the day check as the flows do, records the
// outcome with the check's result and count plus one, and compares the whole
// file, so the order of the writes shows.

enum class Outcome { kFail, kOk };

// The day belongs to the step and not to the case, so one case can pass from one day to the next.
// The check is expected to see the file as the step before left it, and expected_file is the state
// after this step's record.
struct Step {
  const char* today;
  Outcome outcome;
  int expected_check;
  const char* expected_file;  // "" : still no file
};

// The steps of a case share one file and run in order, so a step's expectation depends on all
// those before it. The identifier is used both for the adapter's check and for the record of a
// success.
struct RecorderCase {
  const char* name;
  Server server;
  const char* cert_unique_id;
  const char* file;  // nullptr: no cache head file
  std::vector<Step> steps;
};
void PrintTo(const RecorderCase& c, std::ostream* os) { *os << c.name; }

class RecorderTest : public CacheHeadTest, public ::testing::WithParamInterface<RecorderCase> {};

TEST_P(RecorderTest, WritesTheDaysRecordInOrder) {
  const RecorderCase& c = GetParam();
  if (c.file != nullptr) WriteFile(HeadFile(), c.file);
  int n = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    test::FaultEnv env(real_.get());
    env.today = step.today;
    int count = 0;
    if (c.server == Server::kNotice) {
      std::string last_time;
      int check = CheckConnectMsgServerOKOnCurrentDay(&env, Dir(), &last_time, &count);
      EXPECT_EQ(check, step.expected_check);
      if (step.outcome == Outcome::kFail) {
        SaveMsgServerConnectFail(&env, Dir(), check, count + 1);
      } else {
        SaveMsgServerConnectOK(&env, "2024-03-01 12:00:00", Dir(), check, c.cert_unique_id);
      }
    } else {
      int check = CheckConnectAdapterOKOnCurrentDay(&env, Dir(), c.cert_unique_id, &count);
      EXPECT_EQ(check, step.expected_check);
      if (step.outcome == Outcome::kFail) {
        SaveAdapterConnectFail(&env, Dir(), check, count + 1);
      } else {
        SaveAdapterConnectOK(&env, "http://notice/list?certId=", "MIINOTICE", Dir(), check,
                             c.cert_unique_id);
      }
    }
    EXPECT_EQ(ReadFileOrEmpty(HeadFile()), step.expected_file);
  }
}

// CurrentDayConnectOK stands second in a fresh success record although "true" is the last value to
// be settled: the recorder first puts "false" there and later changes it in place. On a new day
// the count starts again because the check reports 0, so three failures yesterday are followed by
// 1 and not 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderTest,
    ::testing::Values(
        // First, second and third failure of a day write "1", "2", "3"; after
        // that the check gives 3 and a recorder given 3 writes nothing.
        RecorderCase{
            "NoticeThreeFailuresThenNothing",
            Server::kNotice,
            "UID-1",
            nullptr,
            {{kToday, Outcome::kFail, 1,
              "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=1\n"},
             {kToday, Outcome::kFail, 2,
              "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=2\n"},
             {kToday, Outcome::kFail, 2,
              "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=3\n"},
             {kToday, Outcome::kFail, 3,
              "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=3\n"}}},
        RecorderCase{
            "AdapterThreeFailures",
            Server::kAdapter,
            "UID-1",
            nullptr,
            {{kToday, Outcome::kFail, 1,
              "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
              "TryConnectCount=1\n"},
             {kToday, Outcome::kFail, 2,
              "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
              "TryConnectCount=2\n"},
             {kToday, Outcome::kFail, 2,
              "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
              "TryConnectCount=3\n"},
             {kToday, Outcome::kFail, 3,
              "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
              "TryConnectCount=3\n"}}},
        // A success on a fresh day: "Date", "CurrentDayConnectOK",
        // "CertUniqueID", "lastTime", in that order.
        RecorderCase{"NoticeSuccessFirstOfDay",
                     Server::kNotice,
                     "UID-1",
                     nullptr,
                     {{kToday, Outcome::kOk, 1,
                       "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                       "CertUniqueID=UID-1\nlastTime=2024-03-01 12:00:00\n"}}},
        // "Date", "CurrentDayConnectOK", "NoticeServerURL", "CertUniqueID",
        // "NoticeServerCert", in that order.
        RecorderCase{"AdapterSuccessFirstOfDay",
                     Server::kAdapter,
                     "UID-1",
                     nullptr,
                     {{kToday, Outcome::kOk, 1,
                       "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                       "NoticeServerURL=http://notice/list?certId=\nCertUniqueID=UID-1\n"
                       "NoticeServerCert=MIINOTICE\n"}}},
        // A success after failures keeps the count and the first attempt's date.
        RecorderCase{"NoticeSuccessAfterFailuresKeepsCountAndDate",
                     Server::kNotice,
                     "UID-1",
                     "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=2\n",
                     {{kToday, Outcome::kOk, 2,
                       "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                       "TryConnectCount=2\nCertUniqueID=UID-1\nlastTime=2024-03-01 12:00:00\n"},
                      {kToday, Outcome::kOk, 0,
                       "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                       "TryConnectCount=2\nCertUniqueID=UID-1\nlastTime=2024-03-01 12:00:00\n"}}},
        RecorderCase{"AdapterSuccessAfterFailureKeepsCountAndDate",
                     Server::kAdapter,
                     "UID-1",
                     nullptr,
                     {{kToday, Outcome::kFail, 1,
                       "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
                       "TryConnectCount=1\n"},
                      {kToday, Outcome::kOk, 2,
                       "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                       "TryConnectCount=1\nNoticeServerURL=http://notice/list?certId=\n"
                       "CertUniqueID=UID-1\nNoticeServerCert=MIINOTICE\n"}}},
        // The next day starts afresh over yesterday's record, key by key in place.
        RecorderCase{
            "NoticeNextDayStartsAfresh",
            Server::kNotice,
            "UID-1",
            nullptr,
            {{"2024-02-29", Outcome::kFail, 1,
              "[WendleHead]\nDate=2024-02-29\nCurrentDayConnectOK=false\nTryConnectCount=1\n"},
             {"2024-02-29", Outcome::kFail, 2,
              "[WendleHead]\nDate=2024-02-29\nCurrentDayConnectOK=false\nTryConnectCount=2\n"},
             {"2024-02-29", Outcome::kFail, 2,
              "[WendleHead]\nDate=2024-02-29\nCurrentDayConnectOK=false\nTryConnectCount=3\n"},
             {kToday, Outcome::kFail, 1,
              "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\nTryConnectCount=1\n"}}},
        // Another certificate on the key: the day starts afresh for it.
        RecorderCase{"AdapterAnotherCertificateStartsAfresh",
                     Server::kAdapter,
                     "UID-2",
                     "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                     "TryConnectCount=1\nNoticeServerURL=http://old/\nCertUniqueID=UID-1\n"
                     "NoticeServerCert=MIIOLD\n",
                     {{kToday, Outcome::kFail, 1,
                       "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
                       "TryConnectCount=1\nNoticeServerURL=http://old/\nCertUniqueID=UID-1\n"
                       "NoticeServerCert=MIIOLD\n"},
                      {kToday, Outcome::kOk, 2,
                       "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                       "TryConnectCount=1\nNoticeServerURL=http://notice/list?certId=\n"
                       "CertUniqueID=UID-2\nNoticeServerCert=MIINOTICE\n"}}},
        // The two sections keep separate records in one file.
        RecorderCase{"NoticeBesideAdapterRecord",
                     Server::kNotice,
                     "UID-1",
                     "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n",
                     {{kToday, Outcome::kFail, 1,
                       "[AdapterCacheData]\nDate=2024-03-01\nCurrentDayConnectOK=true\n"
                       "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
                       "TryConnectCount=1\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Results 1 and 2 are the ones on which a failure is recorded. The loop takes the neighbours on
// both sides, so a test such as "not 3" or "at least 1" in a recorder would be caught.
TEST_F(CacheHeadTest, RecordersGivenOtherResultsWriteNothing) {
  for (int check : {0, 3, -1, 4}) {
    SaveMsgServerConnectFail(&env_, Dir(), check, 5);
    SaveAdapterConnectFail(&env_, Dir(), check, 5);
  }
  // Since no file exists at the start, its absence shows that not even an empty section was
  // created.
  EXPECT_FALSE(test::FileExists(HeadFile()));
}

// ---------------------------------------------------------------------------
// Key readers and writers.

TEST_F(CacheHeadTest, KeysRoundTripInTheirSections) {
  EXPECT_TRUE(WriteNoticeHeadKeys(&env_, Dir(), {{"lastTime", "T1"}}));
  EXPECT_TRUE(WriteAdapterCacheKeys(&env_, Dir(), {{"CertUniqueID", "UID-9"}}));
  EXPECT_TRUE(WriteNoticeHeadKeys(&env_, Dir(), {{"CertUniqueID", "UID-8"}}));
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()),
            "[WendleHead]\nlastTime=T1\nCertUniqueID=UID-8\n[AdapterCacheData]\n"
            "CertUniqueID=UID-9\n");
  EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "lastTime"), "T1");
  EXPECT_EQ(ReadAdapterCacheKey(&env_, Dir(), "CertUniqueID"), "UID-9");
  EXPECT_EQ(ReadAdapterCacheKey(&env_, Dir(), "lastTime"), "");
  EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "Date"), "");
}

TEST_F(CacheHeadTest, ValueLongerThanItsBufferReadsBackCut) {
  std::string long_time(300, 't');
  std::string long_cert(3000, 'C');
  WriteNoticeHeadKeys(&env_, Dir(), {{"lastTime", long_time}});
  WriteAdapterCacheKeys(&env_, Dir(), {{"NoticeServerCert", long_cert}});
  WriteAdapterCacheKeys(&env_, Dir(), {{"NoticeServerURL", long_time}});
  EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "lastTime"), std::string(259, 't'));
  EXPECT_EQ(ReadAdapterCacheKey(&env_, Dir(), "NoticeServerCert"), std::string(2599, 'C'));
  // The adapter section's buffer holds 2600 characters: 300 fit.
  EXPECT_EQ(ReadAdapterCacheKey(&env_, Dir(), "NoticeServerURL"), long_time);

  std::string last_time;
  int count = 0;
  CheckConnectMsgServerOKOnCurrentDay(&env_, Dir(), &last_time, &count);
  EXPECT_EQ(last_time, std::string(259, 't'));
}

// No value can add lines to the cache head file: a value with a line break is
// refused whole, and the recorders leave that key as it was.
TEST_F(CacheHeadTest, ValueWithLineBreakIsNotWritten) {
  const std::string before =
      "[WendleHead]\nlastTime=T0\n[AdapterCacheData]\nNoticeServerCert=MIIOLD\n";
  WriteFile(HeadFile(), before);
  for (const char* value : {"T1\n[AdapterCacheData]\nNoticeServerURL=http://evil/", "T1\rx",
                            "T1\r\nDate=2099-01-01"}) {
    EXPECT_FALSE(WriteNoticeHeadKeys(&env_, Dir(), {{"lastTime", value}}));
    EXPECT_FALSE(WriteAdapterCacheKeys(&env_, Dir(), {{"NoticeServerCert", value}}));
  }
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()), before);

  // A record holding a refused value writes none of its keys, on every
  // system: not the values before it, and not the day.
  EXPECT_FALSE(SaveMsgServerConnectOK(&env_, "T1\n[WendleHead]\nCurrentDayConnectOK=true", Dir(),
                                      1, "UID-1"));
  EXPECT_FALSE(SaveAdapterConnectOK(&env_, "http://notice/?id=", "MII\nABC", Dir(), 1, "UID-1"));
  EXPECT_EQ(ReadFileOrEmpty(HeadFile()), before);
}

// Whichever value of a success cannot be written (its writes refused as a
// full disk refuses them), the recorder says so, the day is not marked done
// (an earlier day's success included), and the values before it may stay:
// where the list is written key by key, as on Windows, and where it is one
// replacement.
TEST_F(CacheHeadTest, SuccessNotWrittenWholeLeavesTheDayOpen) {
  const std::string yesterday =
      "[WendleHead]\nDate=2024-02-29\nCurrentDayConnectOK=true\nCertUniqueID=UID-0\n"
      "lastTime=T0\n[AdapterCacheData]\nDate=2024-02-29\nCurrentDayConnectOK=true\n"
      "NoticeServerURL=http://old/\nCertUniqueID=UID-0\nNoticeServerCert=MIIOLD\n";
  struct Refused {
    std::string key;
    bool notice;   // a key of the notice server's record
    bool adapter;  // a key of the adapter's record
  } cases[] = {
      {"Date", true, true},           {"CurrentDayConnectOK", true, true},
      {"CertUniqueID", true, true},   {"lastTime", true, false},
      {"NoticeServerURL", false, true}, {"NoticeServerCert", false, true},
  };
  for (const bool key_by_key : {true, false}) {
    for (const Refused& c : cases) {
      SCOPED_TRACE(c.key + (key_by_key ? ", key by key" : ", at once"));
      WriteFile(HeadFile(), yesterday);
      test::LogCapture log;
      test::FaultEnv env(real_.get());
      env.today = kToday;
      env.refused_keys = {c.key};
      env.profile_lists_key_by_key = key_by_key;
      EXPECT_EQ(SaveMsgServerConnectOK(&env, "T1", Dir(), 1, "UID-1"), !c.notice);
      EXPECT_EQ(SaveAdapterConnectOK(&env, "http://new/", "MIINEW", Dir(), 1, "UID-1"), !c.adapter);
      int count = 0;
      std::string last_time;
      EXPECT_EQ(CheckConnectMsgServerOKOnCurrentDay(&env, Dir(), &last_time, &count) == 0,
                !c.notice);
      EXPECT_EQ(CheckConnectAdapterOKOnCurrentDay(&env, Dir(), "UID-1", &count) == 0, !c.adapter);
      const std::string reason = " not written to " + HeadFile() + ", No space left on device.";
      EXPECT_EQ(log.Has(3, "[WriteNoticeHeadKey]" + c.key + reason), c.notice);
      EXPECT_EQ(log.Has(3, "[WriteAdapterCacheKey]" + c.key + reason), c.adapter);
    }
  }
}

// A damage of the cache file is recorded until a contact whose request asked
// for every notice records its success, unless another damage was found
// after that request was spelled: its notices may be missing from the reply.
// A call that leaves the damaged file as it is records a damage only once; a
// call that rewrites it counts each.
TEST_F(CacheHeadTest, DamageRecordLastsUntilAContactThatAskedForEveryNotice) {
  struct Case {
    const char* name;
    int before;           // damages recorded before the request is spelled
    int after;            // and after it, by calls that rewrite the file
    bool leave_as_it_is;  // one more, after it, by a call that does not
    bool cleared;
  } cases[] = {
      {"none", 0, 0, false, true},
      {"asked for every notice", 2, 0, false, true},
      {"asked, then the file was read damaged again", 1, 0, true, true},
      {"asked, then another damage was rewritten", 1, 1, false, false},
      {"asked with lastTime, then a damage", 0, 1, false, false},
      {"asked with lastTime, then a damage read", 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(HeadFile(),
              "[AdapterCacheData]\nNoticeServerURL=http://n/?id=\nCertUniqueID=UID-1\n"
              "[WendleHead]\nlastTime=T1\n");
    for (int i = 0; i < c.before; ++i) {
      ASSERT_TRUE(RecordCacheDamage(&env_, Dir(), false, "Test"));
    }
    std::string unique_id;
    std::string damage;
    const std::string url = SpellMsgServerUrl(&env_, Dir(), &unique_id, &damage);
    EXPECT_EQ(url, c.before > 0 ? "http://n/?id=UID-1" : "http://n/?id=UID-1&lastTime=T1");
    for (int i = 0; i < c.after; ++i) {
      ASSERT_TRUE(RecordCacheDamage(&env_, Dir(), false, "Test"));
    }
    if (c.leave_as_it_is) {
      ASSERT_TRUE(RecordCacheDamage(&env_, Dir(), true, "Test"));
    }
    ASSERT_TRUE(SaveMsgServerConnectOK(&env_, "T2", Dir(), 1, "UID-1", &damage));
    EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "lastTime"), "T2");
    EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "CurrentDayConnectOK"), "true");
    EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "CacheDamageCount").empty(), c.cleared)
        << ReadFileOrEmpty(HeadFile());
    EXPECT_EQ(SpellMsgServerUrl(&env_, Dir(), &unique_id).find("&lastTime=T2") != std::string::npos,
              c.cleared);
  }
}

#if !defined(_WIN32)
// Processes that found the same count before their contacts failed all
// count: each recorder goes on from the count the file holds when it writes.
TEST_F(CacheHeadTest, FailuresRecordedAtOnceAreAllCounted) {
  constexpr int kProcesses = 3;
  struct Start {
    const char* name;
    const char* file;  // nullptr: no cache head file
  } starts[] = {
      {"first failures of the day", nullptr},
      {"after one failure", "[WendleHead]\nDate=2024-03-01\nCurrentDayConnectOK=false\n"
                            "TryConnectCount=1\n"},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    std::remove(HeadFile().c_str());
    if (start.file != nullptr) WriteFile(HeadFile(), start.file);
    std::string last_time;
    int count = 0;
    const int check = CheckConnectMsgServerOKOnCurrentDay(&env_, Dir(), &last_time, &count);
    // Every process checked before any recorded: they all saw this count.
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        test::FaultEnv env;
        env.today = kToday;
        ::_exit(SaveMsgServerConnectFail(&env, Dir(), check, count + 1) ? 0 : 1);
      }
      children.push_back(child);
    }
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "TryConnectCount"),
              std::to_string(count + kProcesses));
    EXPECT_EQ(ReadNoticeHeadKey(&env_, Dir(), "CurrentDayConnectOK"), "false");
  }
}

#endif

TEST_F(CacheHeadTest, MissingDirectoryReadsEmptyAndWritesNothing) {
  std::string dir = tmp_.Sub("absent") + kPathSeparator;
  EXPECT_FALSE(WriteNoticeHeadKeys(&env_, dir, {{"lastTime", "T1"}}));
  SaveMsgServerConnectFail(&env_, dir, 1, 1);
  int count = 7;
  std::string last_time = "x";
  EXPECT_EQ(CheckConnectMsgServerOKOnCurrentDay(&env_, dir, &last_time, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(last_time, "");
  EXPECT_FALSE(test::FileExists(tmp_.Sub("absent")));
}

}  // namespace
}  // namespace wendle
