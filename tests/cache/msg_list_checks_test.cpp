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
  MsgList old_list{Item("a"), Item("b"), Item("a"), Item("c")};
  MsgIdList to_delete{"kept"};
  EXPECT_TRUE(CheckInvalidMsgListInOldMsgListData(old_list, {"z", "a", "", "c", "a", "A"}, &to_delete));
  EXPECT_EQ(to_delete, (MsgIdList{"kept", "a", "a", "c", "a", "a"}));
  MsgIdList none;
  EXPECT_FALSE(CheckInvalidMsgListInOldMsgListData(old_list, {"z", ""}, &none));
  EXPECT_FALSE(CheckInvalidMsgListInOldMsgListData({}, {"a"}, &none));
  EXPECT_TRUE(none.empty());
}

TEST(MsgListChecksTest, NewMessagesWithCachedIdsAreLeftOutAndLogged) {
  test::LogCapture log;
  MsgList old_list{Item("a", "old title"), Item("b")};
  MsgList add;
  EXPECT_TRUE(CheckNewMsgListInOldMsgListData(
      old_list, {Item("n"), Item("a", "new title"), Item("n"), Item("B")}, &add));
  // Not compared with each other: "n" twice.
  EXPECT_EQ(test::Ids(add), (std::vector<std::string>{"n", "n", "B"}));
  EXPECT_EQ(test::LogLinesWith(log.Text(), kExistMarker),
            std::vector<std::string>{std::string(kExistMarker) + "a."});
  MsgList nothing;
  EXPECT_FALSE(CheckNewMsgListInOldMsgListData(old_list, {Item("b")}, &nothing));
  EXPECT_TRUE(CheckNewMsgListInOldMsgListData({}, {Item("b")}, &nothing));
}

// Against the comparison of every id with every id, on random lists.
TEST(MsgListChecksTest, SameAsComparingEveryIdWithEveryId) {
  std::mt19937 random(11);
  auto random_list = [&](int n) {
    MsgList list;
    for (int i = 0; i < n; ++i) list.push_back(Item(std::to_string(random() % 15), std::to_string(i)));
    return list;
  };
  for (int round = 0; round < 50; ++round) {
    MsgList old_list = random_list(static_cast<int>(random() % 20));
    MsgList new_list = random_list(static_cast<int>(random() % 20));
    MsgIdList invalid;
    for (int i = static_cast<int>(random() % 10); i > 0; --i) invalid.push_back(std::to_string(random() % 15));

    MsgIdList expected_delete;
    for (const std::string& id : invalid) {
      for (const MsgItem& item : old_list) {
        if (item.id == id) expected_delete.push_back(id);
      }
    }
    MsgList expected_add;
    std::vector<std::string> expected_lines;
    for (const MsgItem& item : new_list) {
      bool found = false;
      for (const MsgItem& old_item : old_list) found = found || old_item.id == item.id;
      if (found) {
        expected_lines.push_back(kExistMarker + item.id + ".");
      } else {
        expected_add.push_back(item);
      }
    }

    test::LogCapture log;
    MsgIdList to_delete;
    MsgList add;
    EXPECT_EQ(CheckInvalidMsgListInOldMsgListData(old_list, invalid, &to_delete), !expected_delete.empty());
    EXPECT_EQ(CheckNewMsgListInOldMsgListData(old_list, new_list, &add), !expected_add.empty());
    EXPECT_EQ(to_delete, expected_delete);
    ASSERT_EQ(add.size(), expected_add.size());
    for (size_t i = 0; i < add.size(); ++i) EXPECT_EQ(add[i].title, expected_add[i].title);
    EXPECT_EQ(test::LogLinesWith(log.Text(), kExistMarker), expected_lines);
  }
}

// The checks against the old ids alone give the results and lines of the
// checks against the old messages, on random lists.
TEST(MsgListChecksTest, OldIdsAloneGiveWhatTheOldMessagesGive) {
  std::mt19937 random(29);
  auto random_list = [&](int n) {
    MsgList list;
    for (int i = 0; i < n; ++i) list.push_back(Item(std::to_string(random() % 15), std::to_string(i)));
    return list;
  };
  for (int round = 0; round < 50; ++round) {
    const MsgList old_list = random_list(static_cast<int>(random() % 20));
    const MsgList new_list = random_list(static_cast<int>(random() % 20));
    MsgIdList invalid;
    for (int i = static_cast<int>(random() % 10); i > 0; --i) invalid.push_back(std::to_string(random() % 15));
    const MsgIdList old_ids = test::Ids(old_list);

    test::LogCapture by_messages_log;
    MsgIdList by_messages_delete{"kept"};
    MsgList by_messages_add{Item("before")};
    const bool by_messages_any_delete =
        CheckInvalidMsgListInOldMsgListData(old_list, invalid, &by_messages_delete);
    const bool by_messages_any_new =
        CheckNewMsgListInOldMsgListData(old_list, new_list, &by_messages_add);
    const std::vector<std::string> by_messages_lines =
        test::LogLinesWith(by_messages_log.Text(), kExistMarker);

    test::LogCapture by_ids_log;
    MsgIdList by_ids_delete{"kept"};
    MsgList by_ids_add{Item("before")};
    EXPECT_EQ(CheckInvalidMsgListInOldMsgIds(old_ids, invalid, &by_ids_delete), by_messages_any_delete);
    EXPECT_EQ(CheckNewMsgListInOldMsgIds(old_ids, new_list, &by_ids_add), by_messages_any_new);
    EXPECT_EQ(by_ids_delete, by_messages_delete);
    ASSERT_EQ(by_ids_add.size(), by_messages_add.size());
    for (size_t i = 0; i < by_ids_add.size(); ++i) {
      EXPECT_EQ(by_ids_add[i].id, by_messages_add[i].id);
      EXPECT_EQ(by_ids_add[i].title, by_messages_add[i].title);
    }
    EXPECT_EQ(test::LogLinesWith(by_ids_log.Text(), kExistMarker), by_messages_lines);
  }
}

}  // namespace
}  // namespace wendle
