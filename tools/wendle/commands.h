// The host program's commands: each calls the library (or reads its files)
// and reports what happened.
#ifndef WENDLE_TOOLS_WENDLE_COMMANDS_H_
#define WENDLE_TOOLS_WENDLE_COMMANDS_H_

#include <string>
#include <vector>

namespace wendle_tool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;          // the library reported a failure, or a setting is wrong
constexpr int kExitUsage = 2;
constexpr int kExitDayLocked = 3;       // today's attempts are used up; no contact
constexpr int kExitReplyRejected = 4;   // a reply was refused or did not verify
constexpr int kExitNotConfigured = 5;   // no notice-server address stored yet

struct Options {
  std::string library;
  bool quiet = false;    // data only
  bool json = false;     // list as JSON
  int last_lines = -1;   // log: the last N lines (-1: all)
  bool follow = false;   // log: wait for new lines
};

struct Command {
  const char* name;
  const char* args;
  const char* summary;
  const char* help;
};

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

// The library beside this program: the installed layout's library folder,
// else the build tree's lib/, else the name alone (the system's search).
std::string DefaultLibrary();

int RunCommand(const Command& command, const Options& options,
               const std::vector<std::string>& args);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_COMMANDS_H_
