#include "log_settings.h"

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <vector>

namespace zandor_log {
namespace {

const char* NonEmpty(const char* text) {
  return text != nullptr && text[0] != '\0' ? text : nullptr;
}

#if defined(_WIN32)

// The user's local application-data folder, as the system names it.
std::string DefaultFolder() {
  const char* local = NonEmpty(std::getenv("LOCALAPPDATA"));
  if (local == nullptr) return {};
  return std::string(local) + "\\Tarvel\\logs";
}

#else

// The home folder: $HOME, else the password database entry of the user.
std::string HomeFolder() {
  if (const char* home = NonEmpty(std::getenv("HOME"))) return home;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 ||
      found == nullptr || NonEmpty(found->pw_dir) == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::string DefaultFolder() {
  // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG base folder.
  const char* state_home = NonEmpty(std::getenv("XDG_STATE_HOME"));
  if (state_home != nullptr && state_home[0] == '/') {
    return std::string(state_home) + "/Tarvel/logs";
  }
  std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/.local/state/Tarvel/logs";
}

#endif

}  // namespace

int ParseMinLevel(const char* text) {
  if (text != nullptr && text[0] >= '1' && text[0] <= '3' && text[1] == '\0') {
    return text[0] - '0';
  }
  return kDefaultMinLevel;
}

std::uint64_t ParseMaxFileBytes(const char* text) {
  if (text == nullptr || text[0] == '\0') return kDefaultMaxFileBytes;
  std::uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kDefaultMaxFileBytes;
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return kDefaultMaxFileBytes;
    value = value * 10 + digit;
  }
  return value > 0 ? value : kDefaultMaxFileBytes;
}

LogSettings ReadLogSettings() {
  LogSettings settings;
  const char* folder = NonEmpty(std::getenv("ZANDOR_LOG_DIR"));
  settings.folder = folder != nullptr ? std::string(folder) : DefaultFolder();
  settings.min_level = ParseMinLevel(std::getenv("ZANDOR_LOG_LEVEL"));
  settings.max_file_bytes = ParseMaxFileBytes(std::getenv("ZANDOR_LOG_MAX_BYTES"));
  return settings;
}

}  // namespace zandor_log
