/*
 * Splits paths at the last "/" as plain text and follows a symbolic link in the last part. Each
 * round of lstat and readlink puts the link's target in place of the current path, until lstat
 * finds no link or a step fails; the path reached by then is the result.
 */
#include "platform/posix/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace wendle {

std::string FolderOf(const std::string& path) {
  size_t last = path.rfind('/');
  if (last == std::string::npos) return ".";
  if (last == 0) return "/";
  return path.substr(0, last);
}

std::string NameOf(const std::string& path) {
  size_t last = path.rfind('/');
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string LinkTarget(const std::string& path) {
  // The kernel's own bound on links followed while resolving one path.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // The byte beyond the reported size shows a link that grew since lstat: a full buffer may be
    // cut short, so it ends the walk.
    std::vector<char> buffer(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
    ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) break;
    std::string target(buffer.data(), static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t last = current.rfind('/');
      if (last != std::string::npos) target = current.substr(0, last + 1) + target;
    }
    current = target;
  }
  return current;
}

}  // namespace wendle
