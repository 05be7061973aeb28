// CopeWithMsgContentFromMsgServer on real files in the cache directory it is
// given, the signature passed by a scripted component: the damage that a
// merge finds is recorded before its one rewrite, and where it cannot be
// recorded nothing is rewritten; a reply to a request for every notice
// records none.
#include "exports/msg_server_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/cache_document.h"
#include "cache_test_util.h"
#include "scripted_component.h"
#include "state/cache_head_file.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Item;
using test::ReadFileOrEmpty;
using test::WriteFile;

class MsgServerMergeTest : public test::CacheFileTest {
 protected:
  void SetUp() override {
    component_.OnBool("SOF_VerifySignedData", true);
    ASSERT_TRUE(WriteAdapterCacheKeys(&env_, cache_dir_, {{"NoticeServerCert", "MIIcert"}}));
  }

  // A reply adding |msgs|, to a request with or without "lastTime".
  int Merge(const MsgList& msgs, bool every_notice) {
    std::string list = "<msglist type=\"notice\" currentTime=\"T1\">";
    for (const MsgItem& item : msgs) list += test::MsgXml(item);
    list += "</msglist>";
    std::string server_time;
    return CopeWithMsgContentFromMsgServer(
        &env_, cache_dir_, "<res>" + list + "<signValue>SIG</signValue></res>", &server_time,
        every_notice);
  }

  std::string DamageCount() { return ReadNoticeHeadKey(&env_, cache_dir_, "CacheDamageCount"); }

  test::ScriptedComponent component_;
  // Cut short inside the second message: the first loads, "res" is found.
  const std::string damaged_ = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res><msglist>" +
                               test::MsgXml(Item("1")) + "<msg><id>2</id><title>cut";
  const std::string head_ = dir_.Sub("WendleCacheHead.ini");
};

TEST_F(MsgServerMergeTest, DamageIsRecordedBeforeTheRewrite) {
  WriteFile(path_, damaged_);
  // Where the damage cannot be recorded, the file is not rewritten.
  env_.failing_profile_writes.insert(head_);
  EXPECT_EQ(Merge({Item("3")}, /*every_notice=*/false), -1);
  EXPECT_EQ(ReadFileOrEmpty(path_), damaged_);
  EXPECT_FALSE(test::FileExists(path_ + kDamagedCopySuffix));
  env_.failing_profile_writes.clear();
  EXPECT_EQ(Merge({Item("3")}, /*every_notice=*/false), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), damaged_);
  // What loaded is kept, but for the notice the damage cut short, and the
  // new message follows it.
  EXPECT_EQ(CachedIds(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(DamageCount(), "1");
}

// The reply answers a request that asked for every notice: it holds what
// the damage took, so nothing is asked for again.
TEST_F(MsgServerMergeTest, ReplyToARequestForEveryNoticeRecordsNoDamage) {
  WriteFile(path_, damaged_);
  env_.failing_profile_writes.insert(head_);
  EXPECT_EQ(Merge({Item("2"), Item("3")}, /*every_notice=*/true), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), damaged_);
  EXPECT_EQ(CachedIds(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(DamageCount(), "");
}

}  // namespace
}  // namespace wendle
