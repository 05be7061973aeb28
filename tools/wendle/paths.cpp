/*
 * Builds the paths of the cache, settings, logs and key store from environment variables, the
 * password database and the program's own place on disk. CacheHeadFile, CacheFile and LogFile
 * append a name to the folder found by CacheDirectory or LogFolder, and pass an empty path on as
 * empty. Nothing is created or remembered, so a changed environment shows in the next call.
 */
#include "paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace wendle_tool {
namespace {

// A variable set to nothing counts as unset. The pointer leads into the environment itself, so
// don't keep it across a setenv.
const char* NonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string PasswordHome() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry; only found tells the two apart. pw_dir
  // points into scratch, so it has to be copied into the returned string before scratch goes.
  if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string ExecutableDir() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  // For a program at /wendle this is empty, which still works because AdapterSettingsFile adds the
  // "/" itself.
  return path.substr(0, path.rfind('/'));
}

Location CacheDirectory() {
  // The library's per-user folder takes absolute paths only.
  std::string base;
  std::string note;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
    note = "from XDG_DATA_HOME";
  } else {
    // With XDG_DATA_HOME=data and HOME=/home/u, the base is /home/u/.local/share and this note
    // still tells why.
    if (data_home != nullptr && data_home[0] != '\0') note = "XDG_DATA_HOME is relative and passed over; ";
    std::string home_dir;
    if (home != nullptr && home[0] == '/') {
      home_dir = home;
    } else {
      if (home != nullptr && home[0] != '\0') note += "HOME is relative and passed over; ";
      home_dir = PasswordHome();
      if (!home_dir.empty() && home_dir[0] == '/') note += "home from the password database";
    }
    if (home_dir.empty() || home_dir[0] != '/') {
      return {"", note + "no absolute XDG_DATA_HOME, HOME or home in the password database"};
    }
    base = home_dir + "/.local/share";
  }
  base = WithoutTrailingSlashes(base);
  // Measured after trimming and before "/Tarvel/Wendle/" is added: 259 characters pass, 260 do
  // not.
  if (base.size() >= 260) return {"", "the per-user folder's path is longer than 259 characters"};
  return {base + "/Tarvel/Wendle/", note};
}

std::string CacheHeadFile() {
  Location dir = CacheDirectory();
  // Adding the name to an empty path would point into the current folder.
  return dir.path.empty() ? std::string() : dir.path + "WendleCacheHead.ini";
}

std::string CacheFile() {
  Location dir = CacheDirectory();
  return dir.path.empty() ? std::string() : dir.path + "WendleCacheData.xml";
}

Location AdapterSettingsFile() {
  std::string dir = ExecutableDir();
  std::string beside = dir + "/quillane.ini";
  if (Exists(beside)) return {beside, ""};
  std::string in_data = dir + "/data/quillane.ini";
  if (Exists(in_data)) return {in_data, ""};
  // Neither file was found, so a path from here does not prove that the file exists.
  return {beside, "or " + in_data};
}

// Unlike CacheDirectory, this accepts a relative HOME, and asks the password database only when
// HOME is unset or empty.
Location LogFolder() {
  if (const char* folder = NonEmpty("ZANDOR_LOG_DIR")) {
    return {folder, folder[0] == '/' ? "from ZANDOR_LOG_DIR" : "from ZANDOR_LOG_DIR, relative to the current folder"};
  }
  const char* state_home = NonEmpty("XDG_STATE_HOME");
  if (state_home != nullptr && state_home[0] == '/') {
    return {std::string(state_home) + "/Tarvel/logs", "from XDG_STATE_HOME"};
  }
  std::string note = state_home != nullptr ? "XDG_STATE_HOME is relative and passed over; " : "";
  std::string home;
  if (const char* value = NonEmpty("HOME")) {
    home = value;
    if (home[0] != '/') note += "from HOME, relative to the current folder";
  } else {
    home = PasswordHome();
    note += "home from the password database";
  }
  if (home.empty()) return {"", note + "; no home folder"};
  return {home + "/.local/state/Tarvel/logs", note};
}

std::string LogFile() {
  Location folder = LogFolder();
  return folder.path.empty() ? std::string() : folder.path + "/WendleBusiness.log";
}

// The password database is not consulted: without HOME the path can be empty where LogFolder still
// finds one.
Location KeyStore() {
  if (const char* dir = NonEmpty("WENDLE_SOFTKEY_DIR")) return {dir, "from WENDLE_SOFTKEY_DIR"};
  const char* data_home = NonEmpty("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    return {std::string(data_home) + "/Tarvel/SoftKey", "from XDG_DATA_HOME"};
  }
  std::string note = data_home != nullptr ? "XDG_DATA_HOME is relative and passed over; " : "";
  if (const char* home = NonEmpty("HOME")) {
    return {std::string(home) + "/.local/share/Tarvel/SoftKey",
            note + (home[0] == '/' ? "" : "from HOME, relative to the current folder")};
  }
  return {"", note + "no WENDLE_SOFTKEY_DIR, XDG_DATA_HOME or HOME: the component has no key store"};
}

}  // namespace wendle_tool
