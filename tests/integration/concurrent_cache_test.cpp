// Several processes delete and merge notices on one cache file at the same
// time, through the real flows and the real file lock: at the end every
// deletion and every merged notice is accounted for, each notice once; also
// when the processes are root's and another user's, in a cache folder that
// may not be written (root replaces the file, the other user rewrites it in
// place).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exports/msg_server_merge.h"
#include "end_to_end.h"
#include "child_process.h"
#include "exports/flows.h"
#include "other_user.h"

namespace wendle::test {
namespace {

constexpr int kProcesses = 4;
constexpr int kRounds = 12;

std::string Name(const char* kind, int process, int round) {
  return std::string(kind) + std::to_string(process) + "-" + std::to_string(round);
}

class ConcurrentCacheTest : public EndToEndTest {};

// In a child: round by round, deletes one of its notices by id and merges a
// reply that adds one notice (and a notice that every reply carries) and
// declares another of its notices invalid, in the cache directory |dir|.
// Ends the process with 0 when every call returned 0.
[[noreturn]] void RunChild(int process, const std::vector<std::string>& replies,
                           const std::string& dir) {
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::unique_ptr<Env> env = Env::NewPlatformEnv();
    const std::string id = Name("D", process, round);
    if (RunDeleteMsgFromCacheFile(env.get(), id.c_str()) != 0) {
      std::fprintf(stderr, "process %d: delete %s failed\n", process, id.c_str());
      ++failures;
    }
    std::string server_time;
    if (CopeWithMsgContentFromMsgServer(env.get(), dir, replies[round], &server_time) != 0) {
      std::fprintf(stderr, "process %d: merge of round %d failed\n", process, round);
      ++failures;
    }
  }
  std::fflush(stderr);
  ::_exit(failures == 0 ? 0 : 1);
}

TEST_F(ConcurrentCacheTest, EveryDeletionAndEveryMergedNoticeIsAccountedFor) {
  Configure();
  std::vector<Notice> cached;
  for (int p = 0; p < kProcesses; ++p) {
    for (int r = 0; r < kRounds; ++r) {
      cached.push_back({Name("D", p, r), "deleted by id"});
      cached.push_back({Name("X", p, r), "declared invalid"});
    }
  }
  WriteCacheFile(cached);
  std::vector<std::vector<std::string>> replies(kProcesses);
  for (int p = 0; p < kProcesses; ++p) {
    for (int r = 0; r < kRounds; ++r) {
      replies[p].push_back(NoticeReply({{Name("N", p, r), "merged"}, {"S", "in every reply"}},
                                       Name("X", p, r) + ";", "T", pki_.notice()));
    }
  }

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunChild(p, replies[p], CacheDir());
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  std::map<std::string, int> count;
  for (const auto& [id, title] : HostMessages()) ++count[id];
  std::map<std::string, int> expected{{"S", 1}};
  for (int p = 0; p < kProcesses; ++p) {
    for (int r = 0; r < kRounds; ++r) expected[Name("N", p, r)] = 1;
  }
  EXPECT_EQ(count, expected);
}

// Two of root's processes and two of another user's delete notices of one
// cache file, which lies in a folder nobody but root may write, each
// process its own notices in turn: none of the deletions is lost, and the
// notices kept stay.
TEST(SharedReadOnlyFolderTest, RootAndAnotherUserLoseNoDeletion) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root";
  constexpr int kProcesses = 4;  // even: root's, odd: the other user's
  constexpr int kDeletions = 50;  // each
  const std::string base = FolderReachableBy(kOtherUser);
  if (base.empty()) GTEST_SKIP() << "user " << kOtherUser << " may reach no temporary folder";
  TempDir root(base);
  const std::string data_home = root.Sub("data-home");
  const std::string cache_dir = data_home + "/Tarvel/Wendle";
  const std::string cache_path = cache_dir + "/WendleCacheData.xml";
  ScopedEnvVar data_home_setting("XDG_DATA_HOME", data_home);
  std::vector<Notice> notices;
  std::vector<std::pair<std::string, std::string>> kept;
  for (int i = 0; i < kProcesses * kDeletions; ++i) notices.push_back({Name("D", i % kProcesses, i), "deleted"});
  for (int i = 0; i < 5; ++i) {
    notices.push_back({Name("K", 0, i), "kept"});
    kept.emplace_back(Name("K", 0, i), "kept");
  }
  WriteFile(cache_path, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res>\n<msglist>" +
                            EndToEndTest::MsgElements(notices) + "</msglist>\n</res>\n");
  ASSERT_EQ(::chown(cache_path.c_str(), kOtherUser, kOtherUser), 0);
  for (const std::string& folder : {root.path(), data_home, data_home + "/Tarvel"}) {
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(cache_dir.c_str(), 0555), 0);

  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>([&, p] {
      if (p % 2 == 1 && !BecomeUser(kOtherUser)) return 100;
      int failures = 0;
      for (int i = p; i < kProcesses * kDeletions; i += kProcesses) {
        std::unique_ptr<Env> env = Env::NewPlatformEnv();
        if (RunDeleteMsgFromCacheFile(env.get(), Name("D", p, i).c_str()) != 0) ++failures;
      }
      return failures == 0 ? 0 : 1;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0) << "a deletion failed";
  ::chmod(cache_dir.c_str(), 0755);

  std::vector<std::pair<std::string, std::string>> cached;
  _MsgList_* head = nullptr;
  ASSERT_EQ(GetMsgContentFromCacheFile(head), 0);
  for (const _MsgList_* node = head; node != nullptr; node = node->next) {
    cached.emplace_back(node->id != nullptr ? node->id : "", node->title != nullptr ? node->title : "");
  }
  ReleaseMsgContentMemory(head);
  EXPECT_EQ(cached, kept);
}

// A rewrite whose file another holder keeps locked waits a bounded time,
// then fails with -1 and a level-3 line; nothing is half done, and once the
// holder lets go the same call succeeds.
TEST_F(ConcurrentCacheTest, HeldLockFailsTheRewriteAfterABoundedWait) {
  Configure();
  WriteCacheFile({{"A", "A old"}, {"B", "B old"}});
  AnswerNotices(200, NoticeReply({{"C", "C new"}}, "", "T2", pki_.notice()));
  std::unique_ptr<Env> env = Env::NewPlatformEnv();
  {
    std::unique_ptr<FileLock> held = env->LockFile(CachePath(), 1000);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(RunDeleteMsgFromCacheFile(env.get(), "B"), -1);
    EXPECT_TRUE(log_.Has(3, "[CopeWithDeleteMsgXMLFile]lock " + CachePath() + " failed, "));
  }
  {
    // The merge gets its file; the day's record waits for the head file.
    std::unique_ptr<FileLock> held = env->LockFile(HeadPath(), 1000);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(RunGetMsgListFromMsgServer(env.get(), nullptr), -1);
    EXPECT_TRUE(log_.Has(3, "[SaveMsgServerConnectOK]lock " + HeadPath() + " failed, "));
    EXPECT_TRUE(log_.Has(3, "[GetMsgListFromMsgServer]record connect msg server ok failed"));
    EXPECT_NE(IniValue(HeadPath(), "WendleHead", "CurrentDayConnectOK"), "true");
  }
  EXPECT_EQ(RunDeleteMsgFromCacheFile(env.get(), "B"), 0);
  EXPECT_EQ(RunGetMsgListFromMsgServer(env.get(), nullptr), 0);
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T2");
  EXPECT_EQ(HostMessages(), (std::vector<std::pair<std::string, std::string>>{
                                {"A", "A old"}, {"C", "C new"}}));
}

}  // namespace
}  // namespace wendle::test
