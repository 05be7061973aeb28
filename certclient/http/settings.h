// The settings of one context: the texts given with ulvar_config_set, and
// the checked form an exchange runs with.
#ifndef ULVAR_SETTINGS_H_
#define ULVAR_SETTINGS_H_

#include <map>
#include <string>
#include <string_view>

namespace ulvar {

// "ServerTimeout" when the caller sets none.
inline constexpr long kDefaultTimeoutSeconds = 15;
// The longest "ServerTimeout" accepted: one day.
inline constexpr long kMaxTimeoutSeconds = 24 * 60 * 60;

enum class LogLevel {
  kError,  // nothing is written
  kInfo,   // one line per exchange
  kDebug,  // that line and the transfer library's own trace
};

// What an exchange runs with, once the settings passed.
struct ExchangeSettings {
  std::string server_host;  // as given; checked by the exchange
  long timeout_seconds = kDefaultTimeoutSeconds;
  LogLevel log_level = LogLevel::kError;
  std::string ca_file;  // empty: the system's store
};

// Whether |name| is one of "ServerHost", "ServerTimeout", "LogLevel" and
// "CAFile" (compared byte for byte).
bool IsSettingName(std::string_view name);

// Checks one setting. Returns ULVAR_OK, or ULVAR_E_BAD_ARGUMENT for an
// unknown name or a value the name does not take. "ServerHost" takes any
// text: an empty or malformed URL is reported by the exchange.
int CheckSetting(std::string_view name, std::string_view value);

// The texts set on a context, by setting name.
using SettingTexts = std::map<std::string, std::string, std::less<>>;

// Checks every text of |texts| and fills |settings| with them and the
// defaults of the names not set; "CAFile" unset or empty falls back to the
// environment setting ULVAR_CA_FILE. Returns ULVAR_OK or
// ULVAR_E_BAD_ARGUMENT (|settings| is then unspecified).
int ResolveSettings(const SettingTexts& texts, ExchangeSettings* settings);

}  // namespace ulvar

#endif  // ULVAR_SETTINGS_H_
