// The cache directory and the other folder and clock facilities.
#include <gtest/gtest.h>
#include <unistd.h>


#include "exports/cache_directory.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::ScopedEnvVar;
using test::TempDir;

class VersionEnv : public EnvWrapper {
 public:
  VersionEnv(Env* target, int major) : EnvWrapper(target), major_(major) {}
  bool GetSystemMajorVersion(int* major) override {
    *major = major_;
    return true;
  }

 private:
  int major_;
};

class NoFolderEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool MakeSureDirectoryPathExists(const std::string&) override { return false; }
};

TEST(CacheDirectoryTest, CreatedUnderDataHomeWithTrailingSeparator) {
  TempDir data;
  ScopedEnvVar home("XDG_DATA_HOME", data.path());
  auto env = Env::NewPlatformEnv();
  std::string dir = GetMsgCacheFileDirectory(env.get());
  EXPECT_EQ(dir, data.path() + "/Tarvel/Wendle/");
  EXPECT_TRUE(test::FileExists(dir));
}

TEST(CacheDirectoryTest, MajorVersionSixSelectsTheLowFolder) {
  TempDir data;
  ScopedEnvVar home("XDG_DATA_HOME", data.Sub("share"));
  auto real = Env::NewPlatformEnv();
  VersionEnv six(real.get(), 6);
  EXPECT_EQ(GetMsgCacheFileDirectory(&six), data.Sub("shareLow") + "/Tarvel/Wendle/");
  VersionEnv ten(real.get(), 10);
  EXPECT_EQ(GetMsgCacheFileDirectory(&ten), data.Sub("share") + "/Tarvel/Wendle/");
}

TEST(CacheDirectoryTest, WithoutXdgDataHomeUsesHome) {
  TempDir home_dir;
  ScopedEnvVar data("XDG_DATA_HOME", std::nullopt);
  ScopedEnvVar home("HOME", home_dir.path());
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(GetMsgCacheFileDirectory(env.get()), home_dir.path() + "/.local/share/Tarvel/Wendle/");
}

TEST(CacheDirectoryTest, FolderThatCannotBeCreatedGivesEmpty) {
  TempDir data;
  ScopedEnvVar home("XDG_DATA_HOME", data.path());
  auto real = Env::NewPlatformEnv();
  NoFolderEnv env(real.get());
  EXPECT_EQ(GetMsgCacheFileDirectory(&env), "");
  // A file where a folder should be.
  test::WriteFile(data.Sub("Tarvel"), "x");
  EXPECT_EQ(GetMsgCacheFileDirectory(real.get()), "");
}

TEST(PlatformTest, HostExecutableExistsAndTodayIsADate) {
  auto env = Env::NewPlatformEnv();
  std::string exe;
  ASSERT_TRUE(env->GetHostExecutablePath(&exe));
  EXPECT_TRUE(env->FileExists(exe));
  EXPECT_NE(exe.find("platform_tests"), std::string::npos);
  std::string today = env->Today();
  ASSERT_EQ(today.size(), 10u);
  for (size_t i = 0; i < today.size(); ++i) {
    EXPECT_TRUE(i == 4 || i == 7 ? today[i] == '-' : (today[i] >= '0' && today[i] <= '9')) << today;
  }
  EXPECT_FALSE(env->FileExists(""));
}

}  // namespace
}  // namespace wendle
