// The exported functions' argument checks, result codes and log lines, and
// the release of the exported list, through libWendleBusiness.so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "WendleBusiness.h"
#include "test_env.h"

namespace {

using wendle::test::LogCapture;
using wendle::test::ScopedEnvVar;
using wendle::test::TempDir;

class ExportedFunctionsTest : public ::testing::Test {
 protected:
  bool DataHomeIsEmpty() const { return std::filesystem::is_empty(data_.path()); }

  TempDir data_;
  ScopedEnvVar data_home_{"XDG_DATA_HOME", data_.path()};
  LogCapture log_;
};

TEST_F(ExportedFunctionsTest, GetConfigFromAdapterRejectsMissingKeyIdWithoutTouchingFiles) {
  EXPECT_EQ(GetConfigFromAdapter(nullptr), -1);
  EXPECT_TRUE(log_.Has(3, "[GetConfigFromAdapter]szKeyID is null."));
  EXPECT_EQ(GetConfigFromAdapter(""), -1);
  EXPECT_TRUE(log_.Has(3, "[GetConfigFromAdapter]szKeyID length is 0."));
  EXPECT_TRUE(DataHomeIsEmpty());
}

TEST_F(ExportedFunctionsTest, GetMsgContentFromCacheFileRejectsNonNullPointer) {
  _MsgList_ node{};
  _MsgList_* list = &node;
  EXPECT_EQ(GetMsgContentFromCacheFile(list), -1);
  EXPECT_EQ(list, &node);
  EXPECT_TRUE(log_.Has(3, "[GetMsgContentFromCacheFile]param must be NULL"));
}

TEST_F(ExportedFunctionsTest, GetMsgContentFromCacheFileWithoutCacheFileGivesEmptyList) {
  _MsgList_* list = nullptr;
  EXPECT_EQ(GetMsgContentFromCacheFile(list), 0);
  EXPECT_EQ(list, nullptr);
  // The cache directory was resolved and made.
  EXPECT_TRUE(wendle::test::FileExists(data_.Sub("Tarvel/Wendle")));
}

TEST_F(ExportedFunctionsTest, DeleteMsgFromCacheFileRejectsMissingId) {
  EXPECT_EQ(DeleteMsgFromCacheFile(nullptr), -1);
  EXPECT_TRUE(log_.Has(3, "[DeleteMsgFromCacheFile]strMsgId must not be NULL."));
  EXPECT_EQ(DeleteMsgFromCacheFile(""), -1);
  EXPECT_TRUE(log_.Has(3, "[DeleteMsgFromCacheFile]strMsgId length is 0."));
  EXPECT_TRUE(DataHomeIsEmpty());
}

TEST_F(ExportedFunctionsTest, FunctionsFailWithoutCacheDirectory) {
  // A file where the cache directory's parent should be.
  wendle::test::WriteFile(data_.Sub("Tarvel"), "not a folder");
  _MsgList_* list = nullptr;
  EXPECT_EQ(GetMsgContentFromCacheFile(list), -1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(DeleteMsgFromCacheFile("1"), -1);
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "untouched";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), -1);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_TRUE(log_.Has(3, "[GetMsgListFromMsgServer]GetMsgCacheFileDirectory failed."));
  EXPECT_TRUE(log_.Has(3, "[CopeWithGetCacheMsgXMLFile]GetMsgCacheFileDirectory failed."));
}

TEST(ReleaseMsgContentMemoryTest, FreesNodesWithNullFieldsAndIgnoresNullHead) {
  ReleaseMsgContentMemory(nullptr);
  // Nodes built the way the library builds them: heap blocks of their own.
  auto* second = static_cast<_MsgList_*>(std::calloc(1, sizeof(_MsgList_)));
  second->id = strdup("2");
  auto* first = static_cast<_MsgList_*>(std::calloc(1, sizeof(_MsgList_)));
  first->title = strdup("only a title");
  first->endDate = strdup("2099-01-01");
  first->next = second;
  ReleaseMsgContentMemory(first);  // the sanitizers report a leak or a double free
}

}  // namespace
