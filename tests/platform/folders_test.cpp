// The cache directory and the other folder and clock facilities.
//
// Where the per-user folder comes from differs by design, and only the
// tests in the one block marked below say so: on POSIX systems it is
// $XDG_DATA_HOME (else $HOME/.local/share), which a test points at a
// temporary folder; on Windows it is the user's own AppData\Local folder
// that SHGetFolderPathA gives, with no setting to move it. Everything else
// runs the same on both, with the per-user folder of a wrapper Env.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cache/cache_directory.h"
#include "fault_env.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::ScopedEnvVar;
using test::TempDir;

const std::string kSep(1, kPathSeparator);

// |parts| joined by the system's separator, with one after the last.
std::string DirectoryPath(std::initializer_list<std::string> parts) {
  std::string path;
  for (const std::string& part : parts) path += part + kSep;
  return path;
}

// Moves the per-user folder of |env| to |folder|, a folder of the test's
// own, and sets the system's major version to |major|; every other call
// stays the system's.
void SetFolder(test::FaultEnv* env, const std::string& folder, int major) {
  env->local_app_data_folder = folder;
  env->system_major_version = major;
}

TEST(CacheDirectoryTest, MajorVersionSixSelectsTheLowFolder) {
  TempDir data;
  std::string share = data.path() + kSep + "share";
  test::FaultEnv six;
  SetFolder(&six, share, 6);
  EXPECT_EQ(GetMsgCacheFileDirectory(&six), DirectoryPath({share + "Low", "Tarvel", "Wendle"}));
  EXPECT_TRUE(std::filesystem::is_directory(share + "Low" + kSep + "Tarvel" + kSep + "Wendle"));
  test::FaultEnv ten;
  SetFolder(&ten, share, 10);
  EXPECT_EQ(GetMsgCacheFileDirectory(&ten), DirectoryPath({share, "Tarvel", "Wendle"}));
}

TEST(CacheDirectoryTest, FolderThatCannotBeCreatedGivesEmpty) {
  TempDir data;
  test::FaultEnv env;
  SetFolder(&env, data.path(), 10);
  env.folders = test::FaultEnv::Folders::kRefused;
  EXPECT_EQ(GetMsgCacheFileDirectory(&env), "");
  test::FaultEnv ten;
  SetFolder(&ten, data.path(), 10);
  // A file where a folder should be.
  test::WriteFile(data.path() + kSep + "Tarvel", "x");
  EXPECT_EQ(GetMsgCacheFileDirectory(&ten), "");
}

// The per-user folder's path fits a buffer of 260 characters: one of 259
// characters is used, one of 260 gives no cache directory.
TEST(CacheDirectoryTest, FolderPathOfUpTo259CharactersIsUsed) {
  TempDir data;
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    std::string folder = data.path() + kSep;
    ASSERT_LT(folder.size(), length);
    folder.resize(length, 'f');
    // Folder creation is reported without touching the disk (the system's
    // own folder calls have a path limit of their own).
    test::FaultEnv env;
    SetFolder(&env, folder, 10);
    env.folders = test::FaultEnv::Folders::kNotTouched;
    std::string expected = length < 260 ? DirectoryPath({folder, "Tarvel", "Wendle"}) : "";
    EXPECT_EQ(GetMsgCacheFileDirectory(&env), expected);
    EXPECT_EQ(env.folders_asked,
              length < 260 ? std::vector<std::string>{expected} : std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// Where the per-user folder comes from: the one difference by design.
#if defined(_WIN32)

TEST(CacheDirectoryTest, UnderTheUsersLocalAppDataFolderLowOnVersionSix) {
  auto env = Env::NewPlatformEnv();
  const char* profile = std::getenv("USERPROFILE");
  ASSERT_NE(profile, nullptr);
  std::string local;
  ASSERT_TRUE(env->GetLocalAppDataFolder(&local));
  EXPECT_EQ(local, std::string(profile) + "\\AppData\\Local");
  int major = 0;
  ASSERT_TRUE(env->GetSystemMajorVersion(&major));
  // The systems the library serves (and Wine's default) are version 6.
  ASSERT_EQ(major, 6);
  std::string dir = GetMsgCacheFileDirectory(env.get());
  EXPECT_EQ(dir, std::string(profile) + "\\AppData\\LocalLow\\Tarvel\\Wendle\\");
  EXPECT_TRUE(test::FileExists(dir));
}

#else

TEST(CacheDirectoryTest, CreatedUnderDataHomeWithTrailingSeparator) {
  TempDir data;
  ScopedEnvVar home("XDG_DATA_HOME", data.path());
  auto env = Env::NewPlatformEnv();
  std::string dir = GetMsgCacheFileDirectory(env.get());
  EXPECT_EQ(dir, data.path() + "/Tarvel/Wendle/");
  EXPECT_TRUE(test::FileExists(dir));
}

TEST(CacheDirectoryTest, WithoutXdgDataHomeUsesHome) {
  TempDir home_dir;
  ScopedEnvVar data("XDG_DATA_HOME", std::nullopt);
  ScopedEnvVar home("HOME", home_dir.path());
  auto env = Env::NewPlatformEnv();
  EXPECT_EQ(GetMsgCacheFileDirectory(env.get()), home_dir.path() + "/.local/share/Tarvel/Wendle/");
}

#endif
// ---------------------------------------------------------------------------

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
