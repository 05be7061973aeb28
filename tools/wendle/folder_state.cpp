#include "folder_state.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace wendle_tool {

FolderState CheckFolder(const std::string& folder, uint64_t needed_bytes) {
  FolderState state;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return state;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  state.checked = path;
  state.device = static_cast<uint64_t>(st.st_dev);
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return state;
  uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (fs.f_flag & ST_RDONLY) {
    state.trouble = "read-only";
  } else if (fs.f_files > 0 && fs.f_favail == 0) {
    state.trouble = "full (no free inode)";
  } else if (free_bytes < needed_bytes) {
    state.trouble = "full (" + std::to_string(free_bytes / 1024) + " KiB free)";
  } else if (::access(path.c_str(), W_OK) != 0) {
    state.trouble = "not writable by you";
  }
  return state;
}

}  // namespace wendle_tool
