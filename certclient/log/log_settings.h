// The log library's settings, taken from the environment.
#ifndef ZANDOR_LOG_LOG_SETTINGS_H_
#define ZANDOR_LOG_LOG_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zandor_log {

inline constexpr int kDefaultMinLevel = 1;
inline constexpr std::uint64_t kDefaultMaxFileBytes = 8u << 20;

struct LogSettings {
  // The log folder; empty when none can be derived (no ZANDOR_LOG_DIR, no
  // usable XDG_STATE_HOME and no home folder).
  std::string folder;
  // Lines below this level are not written.
  int min_level = kDefaultMinLevel;
  // A file that would grow beyond this size is rotated first.
  std::uint64_t max_file_bytes = kDefaultMaxFileBytes;
  // One text for each setting that was given but not usable, naming the
  // value ignored and the one used instead, for the log to say once.
  std::vector<std::string> ignored;
};

// Reads ZANDOR_LOG_DIR, ZANDOR_LOG_LEVEL and ZANDOR_LOG_MAX_BYTES. A value
// that is missing or malformed gives the default; a malformed one is named
// in |ignored|.
LogSettings ReadLogSettings();

// "1", "2" or "3" give that level; anything else (null included) the default.
int ParseMinLevel(const char* text);

// A positive decimal number of bytes; anything else gives the default.
std::uint64_t ParseMaxFileBytes(const char* text);

}  // namespace zandor_log

#endif  // ZANDOR_LOG_LOG_SETTINGS_H_
