// A cache directory that cannot be made: the flow's own "failed." line is
// followed by one naming the folder and the system's reason.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "WendleBusiness.h"
#include "test_env.h"

namespace {

using wendle::test::LogCapture;
using wendle::test::ScopedEnvVar;
using wendle::test::TempDir;
using wendle::test::WriteFile;

struct FailureCase {
  const char* name;
  std::function<int()> call;
  const char* failed_line;
};

TEST(CacheDirectoryFailureTest, FailedLineIsFollowedByThePathAndTheReason) {
  const std::vector<FailureCase> cases = {
      {"GetMsgListFromMsgServer", [] { return GetMsgListFromMsgServer(nullptr); },
       "[GetMsgListFromMsgServer]GetMsgCacheFileDirectory failed."},
      {"GetMsgContentFromCacheFile",
       [] {
         _MsgList_* list = nullptr;
         return GetMsgContentFromCacheFile(list);
       },
       "[CopeWithGetCacheMsgXMLFile]GetMsgCacheFileDirectory failed."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // The per-user folder is a file: nothing can be made below it.
    const std::string blocker = tmp.Sub("not-a-folder");
    WriteFile(blocker, "");
    ScopedEnvVar data_home("XDG_DATA_HOME", blocker);
    LogCapture log;
    EXPECT_EQ(c.call(), -1);
    std::istringstream lines(log.Text());
    std::vector<std::string> failures;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" L3 ") != std::string::npos) failures.push_back(line.substr(line.find(" L3 ") + 4));
    }
    ASSERT_GE(failures.size(), 2u) << log.Text();
    EXPECT_EQ(failures[0], c.failed_line);
    EXPECT_EQ(failures[1], "[GetMsgCacheFileDirectory]cannot create " + blocker + ": Not a directory.");
  }
}

}  // namespace
