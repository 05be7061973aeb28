// Keeps every test program away from the developer's own folders: before
// the first test the per-user folders (HOME, XDG_DATA_HOME for the cache and
// the key store, XDG_STATE_HOME and ZANDOR_LOG_DIR for the log) point into a
// temporary folder of the run, removed after the last test. A test that
// needs folders of its own still sets them (ScopedEnvVar, LogCapture).
//
// Compiled into each test program (an interface source of the support
// library), so no program can leave it out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "test_env.h"
#include "zandor_log.h"

namespace wendle::test {
namespace {

class UserFoldersInTemp : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TempDir>();
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"ZANDOR_LOG_DIR", "logs"},
    };
    for (const auto& [name, sub] : folders) {
      std::filesystem::create_directories(root_->Sub(sub));
      ::setenv(name, root_->Sub(sub).c_str(), 1);
    }
  }
  void TearDown() override {
    // Lines still buffered go to the run's folder before it goes. The
    // settings are not put back: a line logged while the program ends then
    // finds no folder rather than the user's.
    LogFlushA();
    root_.reset();
  }

 private:
  std::unique_ptr<TempDir> root_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new UserFoldersInTemp);

}  // namespace
}  // namespace wendle::test
