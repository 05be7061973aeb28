// Messages for the options getopt_long refuses, shared by the command-line
// programs: softkey-tool beside the client's libraries, and the tools above
// them (wendle, notice-server). The option is named as typed; "wants a
// value" for a missing value, "takes no value" for a value given to a flag,
// "unknown option" otherwise. Call with opterr = 0 and an option string that
// starts with ':' (after any '+').
#ifndef CERTCLIENT_COMMON_OPTION_MESSAGES_H_
#define CERTCLIENT_COMMON_OPTION_MESSAGES_H_

#include <string>

namespace wendle_options {

// The option getopt_long stopped at: a long option as typed (without
// "=value"), else the short option's letter. |index| is optind.
inline std::string OptionName(char** argv, int index, int letter) {
  std::string arg = index > 0 && argv[index - 1] != nullptr ? argv[index - 1] : "";
  if (arg.starts_with("--")) return arg.substr(0, arg.find('='));
  return std::string("-") + static_cast<char>(letter);
}

// The message for getopt_long's ':' (|missing_value|) or '?'.
inline std::string OptionError(char** argv, int index, int letter, bool missing_value) {
  std::string name = OptionName(argv, index, letter);
  if (missing_value) return "option " + name + " wants a value";
  if (letter != 0 && name.starts_with("--")) return "option " + name + " takes no value";
  return "unknown option " + name;
}

}  // namespace wendle_options

#endif  // CERTCLIENT_COMMON_OPTION_MESSAGES_H_
