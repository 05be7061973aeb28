#include "other_user.h"

#include <grp.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"

namespace wendle::test {

bool BecomeUser(uid_t user) {
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0);
}

int RunUnprivileged(const std::function<int()>& body, uid_t user) {
  ChildProcess child([&] { return BecomeUser(user) ? body() : 100; });
  return child.Wait();
}

bool UserMayReach(uid_t user, const std::string& folder) {
  if (::geteuid() != 0) return true;
  return RunUnprivileged([&] { return ::access(folder.c_str(), X_OK) == 0 ? 0 : 1; }, user) == 0;
}

std::string FolderReachableBy(uid_t user) {
  std::error_code ec;
  const std::string system = std::filesystem::temp_directory_path(ec).string();
  if (::geteuid() != 0) return system;
  for (const std::string& folder : {system, std::string("/tmp"), std::string("/var/tmp"),
                                    std::string("/dev/shm")}) {
    if (!folder.empty() && std::filesystem::is_directory(folder, ec) && UserMayReach(user, folder)) {
      return folder;
    }
  }
  return "";
}

}  // namespace wendle::test
