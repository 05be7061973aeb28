// The exported functions' argument checks, result codes and log lines, and
// the release of the exported list (each block handed back to the heap),
// through libWendleBusiness.so.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "WendleBusiness.h"
#include "test_env.h"

#if defined(__SANITIZE_ADDRESS__)
#define WENDLE_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WENDLE_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(WENDLE_UNDER_ADDRESS_SANITIZER)
// The sanitizer runtime's hooks, called on every allocation and every free
// (declared here: not every compiler ships the header that declares them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void* block, size_t size),
    void (*free_hook)(const volatile void* block));
#endif

namespace {

// The blocks the C runtime's heap takes back while recording is on, seen
// through the allocator's own seam: under AddressSanitizer its free hook,
// otherwise this program's free (below), which hands every block on to the
// C library's. Recording allocates nothing.
std::atomic<bool> recording_frees{false};
std::array<void*, 256> freed_blocks;
std::atomic<size_t> freed_count{0};

void RecordFree(void* block) {
  if (block == nullptr || !recording_frees.load(std::memory_order_relaxed)) return;
  const size_t i = freed_count.fetch_add(1);
  if (i < freed_blocks.size()) freed_blocks[i] = block;
}

void StartRecordingFrees() {
#if defined(WENDLE_UNDER_ADDRESS_SANITIZER)
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(
      [](const volatile void*, size_t) {},
      [](const volatile void* block) { RecordFree(const_cast<void*>(block)); });
  EXPECT_TRUE(hooked);
#endif
  freed_count = 0;
  recording_frees = true;
}

// The blocks freed while |run| runs, in order.
template <typename Run>
std::vector<void*> BlocksFreedBy(Run run) {
  StartRecordingFrees();
  run();
  recording_frees = false;
  const size_t count = std::min(freed_count.load(), freed_blocks.size());
  return std::vector<void*>(freed_blocks.begin(), freed_blocks.begin() + count);
}

}  // namespace

#if !defined(WENDLE_UNDER_ADDRESS_SANITIZER)
// This program's free: every library in the process, libWendleBusiness.so
// among them, frees through it.
extern "C" void __libc_free(void* block);
extern "C" void free(void* block) noexcept {
  RecordFree(block);
  __libc_free(block);
}
#endif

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
  std::vector<void*> handed_out = {first, first->title, first->endDate, second, second->id};
  // Each block handed back once (the log's own blocks may come with them).
  std::vector<void*> freed = BlocksFreedBy([&] { ReleaseMsgContentMemory(first); });
  for (void* block : handed_out) {
    EXPECT_EQ(std::count(freed.begin(), freed.end(), block), 1);
  }
}

}  // namespace
