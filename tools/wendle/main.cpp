// wendle: a host program for libWendleBusiness.so.
//
//   wendle [--library PATH] [-q] COMMAND [ARGS]
//
// Each library command calls the library through its exported names and
// reports what happened, reading the call's own log lines where the result
// code alone does not tell (a reply that was received but refused or not
// verified still gives 0). Results go to standard output, failures to
// standard error; the exit status tells them apart (see kUsageText).
#include <getopt.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "option_messages.h"
#include "library.h"

namespace wendle_tool {
namespace {

constexpr char kUsageText[] =
    "Usage: wendle [--library PATH] [-q] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "%s"
    "\n"
    "Options:\n"
    "  --library PATH  the library to load (else $WENDLE_LIBRARY, else the one\n"
    "                  installed beside this program)\n"
    "  -q, --quiet     print data only (no result lines, no notes)\n"
    "  -h, --help      this text; 'wendle COMMAND --help' tells more\n"
    "  --version       the program's version\n"
    "\n"
    "Exit status: 0 done; 1 a failure (reported by the library, or found by wendle\n"
    "in a setting before the call); 2 wrong usage; 3 today's three attempts failed\n"
    "already, no contact made; 4 a reply was received but refused or not verified,\n"
    "nothing stored; 5 no notice-server address stored yet ('wendle config KEYID'\n"
    "first).\n";

void PrintUsage(FILE* out) {
  std::string commands;
  for (const Command& c : Commands()) {
    std::string head = std::string(c.name) + (c.args[0] ? std::string(" ") + c.args : "");
    char line[256];
    std::snprintf(line, sizeof(line), "  %-22s %s\n", head.c_str(), c.summary);
    commands += line;
  }
  std::fprintf(out, kUsageText, commands.c_str());
}

void PrintCommandHelp(const Command& c) {
  std::printf("Usage: wendle %s%s%s\n\n%s", c.name, c.args[0] ? " " : "", c.args, c.help);
}

int UsageError(const std::string& message, const char* command = nullptr) {
  std::fprintf(stderr, "wendle: %s\nsee 'wendle %s%s--help'\n", message.c_str(),
               command != nullptr ? command : "", command != nullptr ? " " : "");
  return kExitUsage;
}

enum OptionId { kOptLibrary = 256, kOptVersion, kOptJson };

}  // namespace
}  // namespace wendle_tool

int main(int argc, char** argv) {
  using namespace wendle_tool;
  std::setlocale(LC_ALL, "");
  Options options;
  const char* from_env = std::getenv("WENDLE_LIBRARY");
  options.library = from_env != nullptr && from_env[0] != '\0' ? from_env : DefaultLibrary();

  static const option kGlobal[] = {{"library", required_argument, nullptr, kOptLibrary},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kOptVersion},
                                   {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, "+:qh", kGlobal, nullptr)) != -1) {
    switch (opt) {
      case kOptLibrary: options.library = optarg; break;
      case 'q': options.quiet = true; break;
      case 'h': PrintUsage(stdout); return kExitOk;
      case kOptVersion: std::printf("wendle %s\n", WENDLE_VERSION); return kExitOk;
      case ':': return UsageError(wendle_options::OptionError(argv, optind, optopt, true));
      default: return UsageError(wendle_options::OptionError(argv, optind, optopt, false));
    }
  }
  if (optind >= argc) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::string name = argv[optind];
  if (name == "help") {
    if (optind + 1 < argc) {
      if (const Command* c = FindCommand(argv[optind + 1])) {
        PrintCommandHelp(*c);
        return kExitOk;
      }
    }
    PrintUsage(stdout);
    return kExitOk;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageError("unknown command '" + name + "'");

  // The command's own options, anywhere among its arguments.
  static const option kLocal[] = {{"quiet", no_argument, nullptr, 'q'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {"json", no_argument, nullptr, kOptJson},
                                  {"lines", required_argument, nullptr, 'n'},
                                  {"follow", no_argument, nullptr, 'f'},
                                  {nullptr, 0, nullptr, 0}};
  int sub_argc = argc - optind;
  char** sub_argv = argv + optind;
  optind = 0;  // a fresh scan
  bool json = false, lines = false, follow = false;
  while ((opt = getopt_long(sub_argc, sub_argv, ":qhn:f", kLocal, nullptr)) != -1) {
    switch (opt) {
      case 'q': options.quiet = true; break;
      case 'h': PrintCommandHelp(*command); return kExitOk;
      case kOptJson: json = options.json = true; break;
      case 'n': {
        char* end = nullptr;
        long n = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || n < 0 || n > 100000000) {
          return UsageError(std::string("-n wants a number of lines, not '") + optarg + "'", command->name);
        }
        options.last_lines = static_cast<int>(n);
        lines = true;
        break;
      }
      case 'f': follow = options.follow = true; break;
      case ':':
        return UsageError(wendle_options::OptionError(sub_argv, optind, optopt, true), command->name);
      default:
        return UsageError(wendle_options::OptionError(sub_argv, optind, optopt, false), command->name);
    }
  }
  if (json && name != "list") return UsageError("--json goes with list only", command->name);
  if ((lines || follow) && name != "log") return UsageError("-n and --follow go with log only", command->name);
  std::vector<std::string> args(sub_argv + optind, sub_argv + sub_argc);
  // One positional argument for the commands that name one ("KEYID", "ID");
  // "[...]" lists only options.
  size_t wanted = command->args[0] != '\0' && command->args[0] != '[' ? 1 : 0;
  if (args.size() != wanted) {
    return UsageError(std::string("'") + command->name + "' takes " +
                          (wanted != 0 ? command->args : "no arguments"),
                      command->name);
  }
  return RunCommand(*command, options, args);
}
