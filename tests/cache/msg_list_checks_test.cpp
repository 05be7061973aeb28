// The merge's list checks give what comparing every id with every id gives.
#include "cache/msg_list_checks.h"

#include <gtest/gtest.h>

#include <random>

#include "cache_test_util.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Item;

const char kExistMarker[] = "[CheckNewMsgListInOldMsgListData]new msgid have exist, ";

TEST(MsgListChecksTest, InvalidIdsAreEnteredOncePerCachedMessage) {
  MsgIdList old_ids{"a", "b", "a", "c"};
  MsgIdList to_delete{"kept"};
  EXPECT_TRUE(CheckInvalidMsgListInOldMsgListData(old_ids, {"z", "a", "", "c", "a", "A"}, &to_delete));
  EXPECT_EQ(to_delete, (MsgIdList{"kept", "a", "a", "c", "a", "a"}));
  MsgIdList none;
  EXPECT_FALSE(CheckInvalidMsgListInOldMsgListData(old_ids, {"z", ""}, &none));
  EXPECT_FALSE(CheckInvalidMsgListInOldMsgListData({}, {"a"}, &none));
  EXPECT_TRUE(none.empty());
}

TEST(MsgListChecksTest, NewMessagesWithCachedIdsAreLeftOutAndLogged) {
  test::LogCapture log;
  MsgIdList old_ids{"a", "b"};
  MsgList add;
  EXPECT_TRUE(CheckNewMsgListInOldMsgListData(
      old_ids, {Item("n"), Item("a", "new title"), Item("n"), Item("B")}, &add));
  // Not compared with each other: "n" twice.
  EXPECT_EQ(test::Ids(add), (std::vector<std::string>{"n", "n", "B"}));
  EXPECT_EQ(test::LogLinesWith(log.Text(), kExistMarker),
            std::vector<std::string>{std::string(kExistMarker) + "a."});
  MsgList nothing;
  EXPECT_FALSE(CheckNewMsgListInOldMsgListData(old_ids, {Item("b")}, &nothing));
  EXPECT_TRUE(CheckNewMsgListInOldMsgListData({}, {Item("b")}, &nothing));
}

// Against the comparison of every id with every id, on random lists.
TEST(MsgListChecksTest, SameAsComparingEveryIdWithEveryId) {
  std::mt19937 random(11);
  auto random_ids = [&](int n) {
    MsgIdList ids;
    for (int i = 0; i < n; ++i) ids.push_back(std::to_string(random() % 15));
    return ids;
  };
  for (int round = 0; round < 50; ++round) {
    MsgIdList old_ids = random_ids(static_cast<int>(random() % 20));
    MsgList new_list;
    for (int i = static_cast<int>(random() % 20); i > 0; --i) {
      new_list.push_back(Item(std::to_string(random() % 15), std::to_string(i)));
    }
    MsgIdList invalid = random_ids(static_cast<int>(random() % 10));

    MsgIdList expected_delete;
    for (const std::string& id : invalid) {
      for (const std::string& old_id : old_ids) {
        if (old_id == id) expected_delete.push_back(id);
      }
    }
    MsgList expected_add;
    std::vector<std::string> expected_lines;
    for (const MsgItem& item : new_list) {
      bool found = false;
      for (const std::string& old_id : old_ids) found = found || old_id == item.id;
      if (found) {
        expected_lines.push_back(kExistMarker + item.id + ".");
      } else {
        expected_add.push_back(item);
      }
    }

    test::LogCapture log;
    MsgIdList to_delete;
    MsgList add;
    EXPECT_EQ(CheckInvalidMsgListInOldMsgListData(old_ids, invalid, &to_delete),
              !expected_delete.empty());
    EXPECT_EQ(CheckNewMsgListInOldMsgListData(old_ids, new_list, &add), !expected_add.empty());
    EXPECT_EQ(to_delete, expected_delete);
    ASSERT_EQ(add.size(), expected_add.size());
    for (size_t i = 0; i < add.size(); ++i) EXPECT_EQ(add[i].title, expected_add[i].title);
    EXPECT_EQ(test::LogLinesWith(log.Text(), kExistMarker), expected_lines);
  }
}

}  // namespace
}  // namespace wendle
