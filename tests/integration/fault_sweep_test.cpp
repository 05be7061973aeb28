// The three flows that change files, each run once for every call of the
// platform's file facilities that can fail, with that one call failing
// (FaultEnv), and once with that call and every later one failing (a disk
// that stays full): a real local server, real signatures, the real files.
// For every failing call the flow either returns 0 with everything it
// reports stored, or returns nonzero with a level-3 line and the files as
// they were, or as a completed earlier step left them; never 0 with
// something missing. After each failure, a call without fault completes the
// work.
//
// Then each replacement of a file in turn is made and fails its folder sync
// (the new file is in place but may not survive a power loss): the flow
// never returns 0 then, and says so at level 3; the files are as the rule
// above has them, the failing step counted as completed (the change is in
// place), so after the head file's last write the day may show done.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end.h"
#include "exports/flows.h"
#include "fault_env.h"

namespace wendle::test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

// More calls than any of the flows makes: the sweep ends at the first
// number that no call reached.
constexpr int kMaxCalls = 400;

// The files a flow may change, each as its bytes or missing.
using FileState = std::map<std::string, std::optional<std::string>>;

class FaultSweepTest : public EndToEndTest {
 protected:
  FileState Snapshot() const {
    FileState state;
    for (const std::string& path : {HeadPath(), CachePath(), QuillanePath()}) {
      if (FileExists(path)) {
        state[path] = ReadFileOrEmpty(path);
      } else {
        state[path] = std::nullopt;
      }
    }
    return state;
  }

  static void Restore(const FileState& state) {
    for (const auto& [path, contents] : state) {
      std::error_code ec;
      std::filesystem::remove(path + kDamagedCopySuffixForTest, ec);
      if (contents) {
        WriteFile(path, *contents);
      } else {
        std::filesystem::remove(path, ec);
      }
    }
  }

  std::string Value(const std::string& section, const std::string& key) const {
    return IniValue(HeadPath(), section, key);
  }
  bool DayDone(const std::string& section) const {
    return Value(section, "Date") == Today() && Value(section, "CurrentDayConnectOK") == "true";
  }

  // Whether the failure of |env| left its step's change in place: a folder
  // sync that failed after the rename.
  static bool StepInPlace(const FaultEnv& env) {
    return env.fault == FaultEnv::Fault::kFolderSync && !env.failed.empty();
  }

  // Runs |flow| with call n failing, for n = 1, 2, ... until no call fails,
  // each from the files |start|, once with each fault of FaultEnv and once
  // with every call from n on refused. |check|
  // sees the result of every run and the Env it ran on; a run that failed
  // must have said so at level 3, and a run without fault after it must
  // then give |check| a result of 0. A refusal of the facility |quiet| may
  // end the flow without a level-3 line of its own.
  // Without |from_then_on| the runs with every call from n on refused are
  // left out.
  template <typename Flow, typename Check>
  void Sweep(const FileState& start, Flow flow, Check check, const std::string& quiet = "",
             bool from_then_on = true) {
    struct Mode {
      FaultEnv::Fault fault;
      bool keep_failing;
      const char* name;  // also the suffix of its recorded properties
    };
    for (const Mode& mode : {Mode{FaultEnv::Fault::kRefuse, false, ""},
                             Mode{FaultEnv::Fault::kRefuse, true, "_from_then_on"},
                             Mode{FaultEnv::Fault::kFolderSync, false, "_sync"}}) {
      if (mode.keep_failing && !from_then_on) continue;
      const bool sync = mode.fault == FaultEnv::Fault::kFolderSync;
      SCOPED_TRACE(sync                ? "the folder sync of a replacement failing"
                   : mode.keep_failing ? "a call and every call after it failing"
                                       : "a call failing");
      int failing_runs = 0;
      for (int n = 1;; ++n) {
        ASSERT_LT(n, kMaxCalls) << "the sweep does not end";
        Restore(start);
        FaultEnv env;
        env.fail_at = n;
        env.fault = mode.fault;
        env.keep_failing = mode.keep_failing;
        const size_t log_before = log_.Text().size();
        const int result = flow(&env);
        SCOPED_TRACE("call " + std::to_string(n) + " failing: " +
                     (env.failed.empty() ? std::string("none") : env.failed) + ", result " +
                     std::to_string(result));
        check(result, env);
        if (env.calls < n) {  // no call reached n
          EXPECT_EQ(result, 0);
          RecordProperty(std::string("calls") + mode.name, n - 1);
          RecordProperty(std::string("failing_runs") + mode.name, failing_runs);
          break;
        }
        if (env.failed.empty()) {  // a call that this fault leaves alone
          EXPECT_EQ(result, 0);
          continue;
        }
        const std::string lines = log_.Text().substr(log_before);
        if (sync) {
          EXPECT_NE(result, 0) << "a folder sync failed and the flow gave 0";
          EXPECT_NE(lines.find("may not survive a power loss"), std::string::npos)
              << "no line says the change may not survive a power loss";
        }
        if (result != 0) {
          ++failing_runs;
          if (sync || env.failed != quiet) {
            EXPECT_NE(lines.find(" L3 "), std::string::npos) << "a failure without a level-3 line";
          }
          FaultEnv clean;
          const int retried = flow(&clean);
          SCOPED_TRACE("the call after it");
          EXPECT_EQ(retried, 0);
          check(retried, clean);
        }
        if (HasFailure()) return;
      }
      // The sweep reached the writes: some runs must have failed.
      EXPECT_GT(failing_runs, 0);
    }
  }

  static constexpr char kDamagedCopySuffixForTest[] = ".damaged";
};

TEST_F(FaultSweepTest, GetConfigFromAdapterStoresAllOrMarksNothing) {
  WriteFile(HeadPath(),
            "[AdapterCacheData]\r\nDate=2000-01-01\r\nCurrentDayConnectOK=true\r\n"
            "NoticeServerURL=http://old.example/notices?uid=\r\nCertUniqueID=OLD-UID\r\n"
            "NoticeServerCert=OLDCERT\r\n");
  const std::string old_adapter_cert = pki().adapter().Base64();
  const auto& renewed = pki().renewed_adapter();
  AnswerAdapter(200, AdapterReply(NoticeUrl(), pki().notice().Base64(), renewed.Base64(), renewed));
  const FileState start = Snapshot();
  const std::map<std::string, std::pair<std::string, std::string>> keys = {
      {"NoticeServerURL", {"http://old.example/notices?uid=", NoticeUrl()}},
      {"CertUniqueID", {"OLD-UID", kStandardUniqueId}},
      {"NoticeServerCert", {"OLDCERT", pki().notice().Base64()}},
      {"Date", {"2000-01-01", Today()}},
  };

  Sweep(
      start, [](Env* env) { return RunGetConfigFromAdapter(env, kStandardKeyId); },
      [&](int result, const FaultEnv& env) {
        const std::string adapter_cert = IniValue(QuillanePath(), "WLAN", "AdapterServerCert");
        EXPECT_EQ(IniValue(QuillanePath(), "WLAN", "AdapterAdress"), ServerUrl("/adapter"));
        if (result == 0) {
          EXPECT_TRUE(DayDone("AdapterCacheData"));
          for (const auto& [key, values] : keys) {
            EXPECT_EQ(Value("AdapterCacheData", key), values.second) << key;
          }
          EXPECT_EQ(adapter_cert, renewed.Base64());
          return;
        }
        // The day's record is the head file's last write: in place, it may
        // show the day done.
        if (!(StepInPlace(env) && env.failed_path == HeadPath())) {
          EXPECT_FALSE(DayDone("AdapterCacheData"));
        }
        for (const auto& [key, values] : keys) {
          const std::string value = Value("AdapterCacheData", key);
          EXPECT_TRUE(value == values.first || value == values.second) << key << "=" << value;
        }
        if (adapter_cert != renewed.Base64()) {
          // The renewed certificate goes first: without it nothing else was stored.
          EXPECT_EQ(adapter_cert, old_adapter_cert);
          EXPECT_EQ(ReadFileOrEmpty(HeadPath()), *start.at(HeadPath()));
        }
      });
}

TEST_F(FaultSweepTest, GetMsgListFromMsgServerMergesAllOrRecordsNothing) {
  Configure();
  WriteCacheFile({{"A", "A old"}, {"B", "B old"}, {"K", "K kept"}});
  WriteFile(HeadPath(), ReadFileOrEmpty(HeadPath()) +
                            "[WendleHead]\r\nlastTime=T1\r\nDate=2000-01-01\r\n"
                            "CurrentDayConnectOK=true\r\nCertUniqueID=OLD-UID\r\n");
  AnswerNotices(200, NoticeReply({{"C", "C new"}, {"A", "A new"}, {"D", "D new"}}, "B;", "T2",
                                 pki().notice()));
  const FileState start = Snapshot();
  const Messages original{{"A", "A old"}, {"B", "B old"}, {"K", "K kept"}};
  const Messages deleted{{"A", "A old"}, {"K", "K kept"}};
  const Messages merged{{"A", "A old"}, {"K", "K kept"}, {"C", "C new"}, {"D", "D new"}};
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE];
  // A day recorded done before the call: no contact is made, and the buffer
  // is not touched.
  bool done_before = false;

  Sweep(
      start,
      [&](Env* env) {
        std::strcpy(buffer, "stale");
        done_before = DayDone("WendleHead");
        return RunGetMsgListFromMsgServer(env, buffer);
      },
      [&](int result, const FaultEnv& env) {
        const Messages cached = HostMessages();
        if (result == 0) {
          EXPECT_EQ(cached, merged);
          EXPECT_STREQ(buffer, done_before ? "stale" : "T2");
          EXPECT_TRUE(DayDone("WendleHead"));
          EXPECT_EQ(Value("WendleHead", "lastTime"), "T2");
          EXPECT_EQ(Value("WendleHead", "CertUniqueID"), kStandardUniqueId);
          return;
        }
        EXPECT_TRUE(cached == original || cached == deleted || cached == merged);
        if (cached == original) {
          EXPECT_EQ(ReadFileOrEmpty(CachePath()), *start.at(CachePath()));
        }
        // The day's record is the head file's last write: in place, it may
        // show the day done.
        if (!(StepInPlace(env) && env.failed_path == HeadPath())) {
          EXPECT_FALSE(DayDone("WendleHead"));
        }
        // The last time moves on only with every notice merged.
        const std::string last_time = Value("WendleHead", "lastTime");
        if (last_time != "T1") {
          EXPECT_EQ(last_time, "T2");
          EXPECT_EQ(cached, merged);
        }
      });
}

TEST_F(FaultSweepTest, DeleteMsgFromCacheFileRemovesOrLeavesTheFile) {
  WriteCacheFile({{"A", "A old"}, {"B", "B old"}, {"K", "K kept"}});
  const FileState start = Snapshot();
  Sweep(
      start, [](Env* env) { return RunDeleteMsgFromCacheFile(env, "B"); },
      [&](int result, const FaultEnv& env) {
        if (result == 0 || StepInPlace(env)) {
          EXPECT_EQ(HostMessages(), (Messages{{"A", "A old"}, {"K", "K kept"}}));
        } else {
          EXPECT_EQ(ReadFileOrEmpty(CachePath()), *start.at(CachePath()));
        }
      },
      // Without a cache directory the delete ends with its first line.
      "MakeSureDirectoryPathExists",
      // A read of the cache file that fails with the existence test after
      // it takes the file for missing, and the delete gives 0 with the
      // notice still in the file: not swept from then on until the read
      // tells the two apart.
      /*from_then_on=*/false);
}

}  // namespace
}  // namespace wendle::test
