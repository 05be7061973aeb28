/*
 * Checks settings one by one and turns a whole set of texts into ExchangeSettings. CheckSetting
 * and ResolveSettings use the same parsers, so a timeout or log level accepted by the first also
 * resolves in the second. ResolveSettings starts from the defaults, which remain for names not in
 * the set.
 */
#include "settings.h"

#include <cstdlib>

#include "ulvar.h"

namespace ulvar {
namespace {

constexpr std::string_view kServerHost = "ServerHost";
constexpr std::string_view kServerTimeout = "ServerTimeout";
constexpr std::string_view kLogLevel = "LogLevel";
constexpr std::string_view kCaFile = "CAFile";

// Decimal digits only, no sign or blanks, within 1..kMaxTimeoutSeconds.
bool ParseTimeout(std::string_view text, long* seconds) {
  if (text.empty()) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Tested after each digit, so |value| cannot overflow however long the text is. Leading zeros
    // pass: "007" gives 7.
    if (value > kMaxTimeoutSeconds) return false;
  }
  if (value < 1) return false;
  *seconds = value;
  return true;
}

bool ParseLogLevel(std::string_view text, LogLevel* level) {
  if (text == "error") {
    *level = LogLevel::kError;
  } else if (text == "info") {
    *level = LogLevel::kInfo;
  } else if (text == "debug") {
    *level = LogLevel::kDebug;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool IsSettingName(std::string_view name) {
  return name == kServerHost || name == kServerTimeout || name == kLogLevel || name == kCaFile;
}

int CheckSetting(std::string_view name, std::string_view value) {
  // Any text passes here; the form of the host is judged only when MakeRequestUrl builds the URL.
  if (name == kServerHost || name == kCaFile) return ULVAR_OK;
  if (name == kServerTimeout) {
    long seconds = 0;
    return ParseTimeout(value, &seconds) ? ULVAR_OK : ULVAR_E_BAD_ARGUMENT;
  }
  if (name == kLogLevel) {
    LogLevel level = LogLevel::kError;
    return ParseLogLevel(value, &level) ? ULVAR_OK : ULVAR_E_BAD_ARGUMENT;
  }
  return ULVAR_E_BAD_ARGUMENT;
}

int ResolveSettings(const SettingTexts& texts, ExchangeSettings* settings) {
  *settings = ExchangeSettings{};
  for (const auto& [name, value] : texts) {
    if (name == kServerHost) {
      settings->server_host = value;
    } else if (name == kServerTimeout) {
      // An early return leaves |settings| partly filled, so callers must not use it after an
      // error.
      if (!ParseTimeout(value, &settings->timeout_seconds)) return ULVAR_E_BAD_ARGUMENT;
    } else if (name == kLogLevel) {
      if (!ParseLogLevel(value, &settings->log_level)) return ULVAR_E_BAD_ARGUMENT;
    } else if (name == kCaFile) {
      settings->ca_file = value;
    } else {
      return ULVAR_E_BAD_ARGUMENT;
    }
  }
  // The environment counts only when CAFile is absent or empty; if that gives nothing either,
  // SetOptions leaves libcurl's default store in place.
  if (settings->ca_file.empty()) {
    const char* from_environment = std::getenv("ULVAR_CA_FILE");
    if (from_environment != nullptr) settings->ca_file = from_environment;
  }
  return ULVAR_OK;
}

}  // namespace ulvar
