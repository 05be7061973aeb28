// The log library writes its pending lines when it is unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zandor_log.h"

namespace {

namespace fs = std::filesystem;

TEST(LogUnloadTest, UnloadWritesPendingLines) {
  // mkdtemp overwrites the six trailing X characters in place, so it needs a writable string, and
  // name holds the real folder only after the call.
  std::string name = (fs::temp_directory_path() / "zandor_log_unload_XXXXXX").string();
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  fs::path folder = name;
  // Removes the folder from its destructor, so cleanup also happens when a failing ASSERT returns
  // early.
  struct RemoveAtEnd {
    fs::path path;
    ~RemoveAtEnd() { fs::remove_all(path); }
  } cleanup{folder};
  // Set before the library is loaded, so the folder is in place whenever the library reads it.
  setenv("ZANDOR_LOG_DIR", folder.c_str(), 1);

  void* library = dlopen(ZANDOR_LOG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto initialize = reinterpret_cast<decltype(&LogInitializeA)>(dlsym(library, "LogInitializeA"));
  auto output = reinterpret_cast<decltype(&LogOutputA)>(dlsym(library, "LogOutputA"));
  ASSERT_NE(initialize, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(initialize("WendleBusiness"), 0);
  EXPECT_EQ(output("WendleBusiness", "WendleOpt", 1, 1, "[Unload]%s", "pending"), 0);
  ASSERT_EQ(dlclose(library), 0);
  // RTLD_NOLOAD returns a handle only while the library is still resident. Null therefore proves
  // that dlclose really unloaded it.
  ASSERT_EQ(dlopen(ZANDOR_LOG_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the library stayed loaded, so its teardown was not exercised";

  std::ifstream in(folder / "WendleBusiness.log", std::ios::binary);
  std::ostringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find(" WendleBusiness WendleOpt:1 L1 [Unload]pending\n"), std::string::npos)
      << log.str();
}

}  // namespace
