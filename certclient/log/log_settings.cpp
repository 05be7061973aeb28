/*
 * Turns environment variables into the log folder, the lowest level written and the size at which
 * a file is rotated. ReadLogSettings takes an empty variable as unset and starts from the
 * defaults; the Read helpers write their output only on success, so a malformed value leaves the
 * default standing and adds a sentence to |ignored|. ParseMinLevel and ParseMaxFileBytes use the
 * same helpers but fall back silently.
 */
#include "log_settings.h"

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdio>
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
  // sysconf gives -1 when the system names no size; 16384 bytes are used then.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with |found| null means the user has no entry, so both are tested.
  if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 ||
      found == nullptr || NonEmpty(found->pw_dir) == nullptr) {
    return {};
  }
  // pw_dir points into |scratch|, so it must be copied into the returned string before that buffer
  // goes.
  return found->pw_dir;
}

std::string DefaultFolder() {
  // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG base folder.
  const char* state_home = NonEmpty(std::getenv("XDG_STATE_HOME"));
  if (state_home != nullptr && state_home[0] == '/') {
    return std::string(state_home) + "/Tarvel/logs";
  }
  std::string home = HomeFolder();
  // Without this, an empty home would yield a folder under the file system's root.
  if (home.empty()) return {};
  return home + "/.local/state/Tarvel/logs";
}

#endif

}  // namespace

namespace {

bool ReadMinLevel(const char* text, int* level) {
  // The tests run left to right, so text[1] is read only after a digit was found before it. "2"
  // passes; "0", "4" and "12" do not.
  if (text == nullptr || text[0] < '1' || text[0] > '3' || text[1] != '\0') return false;
  *level = text[0] - '0';
  return true;
}

bool ReadMaxFileBytes(const char* text, std::uint64_t* bytes) {
  if (text == nullptr || text[0] == '\0') return false;
  std::uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Signs, spaces and unit letters are refused, so "8M" is malformed.
    if (*p < '0' || *p > '9') return false;
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Tests for overflow before multiplying. 18446744073709551615 still fits; with a last digit of
    // 6 the limit drops to 1844674407370955160, below the value so far, and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (value == 0) return false;
  *bytes = value;
  return true;
}

// A number in decimal. Not std::to_string: its digit table is a unique
// symbol, which would keep the library loaded after dlclose.
std::string Decimal(unsigned long long value) {
  // The longest 64-bit value has 20 digits, which fits with its terminator.
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "%llu", value);
  return buffer;
}

}  // namespace

int ParseMinLevel(const char* text) {
  int level = kDefaultMinLevel;
  ReadMinLevel(text, &level);
  return level;
}

std::uint64_t ParseMaxFileBytes(const char* text) {
  std::uint64_t bytes = kDefaultMaxFileBytes;
  ReadMaxFileBytes(text, &bytes);
  return bytes;
}

LogSettings ReadLogSettings() {
  LogSettings settings;
  const char* folder = NonEmpty(std::getenv("ZANDOR_LOG_DIR"));
  settings.folder = folder != nullptr ? std::string(folder) : DefaultFolder();
  const char* level = NonEmpty(std::getenv("ZANDOR_LOG_LEVEL"));
  // After a failed read min_level still holds the default, which is why the message can name it as
  // the level used.
  if (level != nullptr && !ReadMinLevel(level, &settings.min_level)) {
    settings.ignored.push_back("ZANDOR_LOG_LEVEL \"" + std::string(level) +
                               "\" is not 1, 2 or 3: ignored, level " + Decimal(settings.min_level) +
                               " used");
  }
  const char* max_bytes = NonEmpty(std::getenv("ZANDOR_LOG_MAX_BYTES"));
  if (max_bytes != nullptr && !ReadMaxFileBytes(max_bytes, &settings.max_file_bytes)) {
    settings.ignored.push_back("ZANDOR_LOG_MAX_BYTES \"" + std::string(max_bytes) +
                               "\" is not a positive number of bytes: ignored, " +
                               Decimal(settings.max_file_bytes) + " used");
  }
  return settings;
}

}  // namespace zandor_log
