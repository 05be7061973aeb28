// The integration tests are the host process: the library looks for the
// adapter settings file "quillane.ini" beside the host's executable (or in
// the "data" folder there). So that this program's settings file never meets
// another test program's in the shared build folder, it first copies itself
// into a private temporary folder, runs from there, and removes the folder
// when the copy ends.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "test_env.h"

extern char** environ;

namespace {

int RunFromPrivateCopy(int argc, char** argv) {
  namespace fs = std::filesystem;
  wendle::test::TempDir host;
  std::error_code ec;
  const std::string copy = host.Sub("integration_host");
  fs::copy_file(fs::read_symlink("/proc/self/exe", ec), copy, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy the test program to %s: %s\n", copy.c_str(),
                 ec.message().c_str());
    return 1;
  }
  fs::permissions(copy, fs::perms::owner_all, ec);
  setenv(wendle::test::kHostDirVariable, host.path().c_str(), 1);

  std::vector<char*> args(argv, argv + argc);
  args[0] = const_cast<char*>(copy.c_str());
  args.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, copy.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
    std::perror("posix_spawn");
    return 1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(wendle::test::kHostDirVariable) == nullptr) return RunFromPrivateCopy(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
