// wendle: a host program for libWendleBusiness.so.
//
//   wendle [--library PATH] config KEYID | fetch | list | delete ID | paths
//
// Each command calls the library through its exported names, prints the
// result code with its meaning, and exits 0 only when the result is 0.
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library.h"
#include "text.h"

namespace wendle_tool {
namespace {

constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* args;
  const char* summary;
  const char* help;
};

const Command kCommands[] = {
    {"config", "KEYID", "fetch the notice server's configuration from the adapter",
     "Calls GetConfigFromAdapter(KEYID): finds the certificate on the key KEYID, asks the\n"
     "adapter server named in quillane.ini for the notice server's address and\n"
     "certificate, verifies the signed reply and stores it in the cache head file.\n"
     "At most one successful contact and three failed attempts are made a day.\n"},
    {"fetch", "", "fetch new notices into the cache and print the server time",
     "Calls GetMsgListFromMsgServer: asks the configured notice server for new notices,\n"
     "verifies the signed list, merges it into the cache file and prints the server's\n"
     "time. At most one successful contact and three failed attempts are made a day.\n"},
    {"list", "", "print the cached notices valid today",
     "Calls GetMsgContentFromCacheFile and prints the notices valid today as a table\n"
     "(id, title, start, end, url), then frees the list with ReleaseMsgContentMemory.\n"},
    {"delete", "ID", "remove a notice from the cache",
     "Calls DeleteMsgFromCacheFile(ID): removes every cached notice with that id.\n"},
    {"paths", "", "show the files the library reads and writes",
     "Prints the cache directory, the cache head file, the cache file, the adapter\n"
     "settings file in use, the log file and the software key store.\n"},
};

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: wendle [--library PATH] COMMAND [ARGS]\n\n"
               "Commands:\n");
  for (const Command& c : kCommands) {
    std::string head = std::string(c.name) + (c.args[0] ? std::string(" ") + c.args : "");
    std::fprintf(out, "  %-14s %s\n", head.c_str(), c.summary);
  }
  std::fprintf(out,
               "\n'wendle COMMAND --help' tells more. The library is --library PATH, else\n"
               "$WENDLE_LIBRARY, else the one this program was built with.\n");
}

void PrintCommandHelp(const Command& c, FILE* out = stdout) {
  std::fprintf(out, "usage: wendle %s%s%s\n\n%s", c.name, c.args[0] ? " " : "", c.args, c.help);
}

const char* Meaning(const std::string& function, int result) {
  if (function == "GetConfigFromAdapter") {
    switch (result) {
      case 0: return "the adapter answered, or today's contact already succeeded for this certificate";
      case 3: return "today's contacts failed three times already; no contact made";
      case -1: return "no key id, no certificate on the key, no cache directory, no adapter settings, or the adapter could not be reached";
    }
  } else if (function == "GetMsgListFromMsgServer") {
    switch (result) {
      case 0: return "the reply was verified and merged, or today's contact already succeeded";
      case 3: return "today's contacts failed three times already; no contact made";
      case -1: return "no cache directory, the notice server could not be reached, or its reply could not be verified or merged";
    }
  } else if (function == "GetMsgContentFromCacheFile") {
    switch (result) {
      case 0: return "the list was built";
      case -1: return "no cache directory";
    }
  } else if (function == "DeleteMsgFromCacheFile") {
    switch (result) {
      case 0: return "the cache file was processed";
      case -1: return "no id, no cache directory, or no cache file";
    }
  }
  return "unexpected result";
}

int Report(const std::string& function, int result) {
  std::printf("%s: %d (%s)\n", function.c_str(), result, Meaning(function, result));
  if (result == 0) return 0;
  return result == 3 ? 3 : 1;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? value : fallback;
}

std::string Home() { return EnvOr("HOME", "/"); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string ExecutableDir() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The library beside this program: the installed layout's library folder,
// else the build tree's lib/, else the name alone (the system's search).
std::string DefaultLibrary() {
  std::string exe_dir = ExecutableDir();
  for (const std::string& dir : {exe_dir + "/" WENDLE_LIBDIR_FROM_BINDIR, exe_dir + "/../lib"}) {
    std::string path = dir + "/" WENDLE_LIBRARY_NAME;
    if (Exists(path)) return path;
  }
  return WENDLE_LIBRARY_NAME;
}

std::string LogFilePath() {
  std::string state_home = EnvOr("XDG_STATE_HOME", Home() + "/.local/state");
  return EnvOr("ZANDOR_LOG_DIR", state_home + "/Tarvel/logs") + "/WendleBusiness.log";
}

// The lines the library logs during one call, for telling the user why.
class LogWatch {
 public:
  explicit LogWatch(Library& library) : library_(library), path_(LogFilePath()) {
    if (library_.LogFlushA != nullptr) library_.LogFlushA();
    start_ = Size();
  }

  // The lines written since the watch began.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    if (library_.LogFlushA == nullptr) return lines;
    library_.LogFlushA();
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) return lines;
    // A rotated log starts afresh.
    long from = Size() >= start_ ? start_ : 0;
    std::fseek(f, from, SEEK_SET);
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return lines;
  }

 private:
  long Size() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  }

  Library& library_;
  std::string path_;
  long start_ = 0;
};

// Tells whether the call made no contact because today's already succeeded,
// and shows the failure lines of the log.
void Explain(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    size_t at = line.find(" L3 ");
    if (line.find("this day have connect ok") != std::string::npos) {
      std::printf("  today's contact already succeeded: no contact was made\n");
    } else if (at != std::string::npos) {
      std::printf("  log: %s\n", ToTerminal(line.substr(at + 4)).c_str());
    }
  }
}

int Paths() {
  std::string data_home = EnvOr("XDG_DATA_HOME", "");
  if (data_home.empty() || data_home[0] != '/') data_home = Home() + "/.local/share";
  std::string cache_dir = data_home + "/Tarvel/Wendle/";
  std::string exe_dir = ExecutableDir();
  std::string settings = exe_dir + "/quillane.ini";
  if (!Exists(settings)) settings = exe_dir + "/data/quillane.ini";
  std::string key_store = EnvOr("WENDLE_SOFTKEY_DIR", data_home + "/Tarvel/SoftKey");
  struct Row {
    const char* what;
    std::string path;
  } rows[] = {
      {"cache directory", cache_dir},
      {"cache head file", cache_dir + "WendleCacheHead.ini"},
      {"cache file", cache_dir + "WendleCacheData.xml"},
      {"adapter settings", Exists(settings) ? settings : exe_dir + "/quillane.ini"},
      {"log file", LogFilePath()},
      {"key store", key_store},
  };
  for (const Row& row : rows) {
    std::printf("%-17s %s%s\n", row.what, row.path.c_str(), Exists(row.path) ? "" : "  (missing)");
  }
  return 0;
}

void PrintTable(_MsgList_* list) {
  const char* headers[] = {"id", "title", "start", "end", "url"};
  std::vector<std::vector<std::string>> rows;
  for (_MsgList_* node = list; node != nullptr; node = node->next) {
    const char* fields[] = {node->id, node->title, node->startDate, node->endDate, node->url};
    std::vector<std::string> row;
    for (const char* field : fields) row.push_back(field != nullptr ? ToTerminal(field) : "");
    rows.push_back(row);
  }
  int widths[5];
  for (int i = 0; i < 5; ++i) {
    widths[i] = DisplayWidth(headers[i]);
    for (const auto& row : rows) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  auto print_row = [&](const std::vector<std::string>& row) {
    std::string line;
    for (int i = 0; i < 5; ++i) {
      line += row[i];
      if (i < 4) line += std::string(static_cast<size_t>(widths[i] - DisplayWidth(row[i]) + 2), ' ');
    }
    std::printf("%s\n", line.c_str());
  };
  print_row({headers, headers + 5});
  for (const auto& row : rows) print_row(row);
  std::printf("(%zu notice%s valid today)\n", rows.size(), rows.size() == 1 ? "" : "s");
}

int Run(Library& library, const std::string& command, const std::vector<std::string>& args) {
  LogWatch log(library);
  if (command == "config") {
    int status = Report("GetConfigFromAdapter", library.GetConfigFromAdapter(args[0].c_str()));
    Explain(log.Lines());
    return status;
  }
  if (command == "fetch") {
    // The library leaves the buffer untouched when it makes no contact.
    char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE];
    std::memset(server_time, 0x7F, sizeof(server_time));
    int result = library.GetMsgListFromMsgServer(server_time);
    int status = Report("GetMsgListFromMsgServer", result);
    Explain(log.Lines());
    if (result == 0 && server_time[0] != 0x7F) {
      std::printf("server time: %s\n",
                  server_time[0] ? ToTerminal(server_time).c_str() : "(none sent)");
    }
    return status;
  }
  if (command == "list") {
    _MsgList_* list = nullptr;
    int result = library.GetMsgContentFromCacheFile(list);
    int status = Report("GetMsgContentFromCacheFile", result);
    Explain(log.Lines());
    if (result == 0) PrintTable(list);
    library.ReleaseMsgContentMemory(list);
    return status;
  }
  if (command == "delete") {
    int status = Report("DeleteMsgFromCacheFile", library.DeleteMsgFromCacheFile(args[0].c_str()));
    Explain(log.Lines());
    return status;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace wendle_tool

int main(int argc, char** argv) {
  using namespace wendle_tool;
  std::setlocale(LC_ALL, "");
  std::string library_path = EnvOr("WENDLE_LIBRARY", DefaultLibrary());
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--library" && i + 1 < argc) {
      library_path = argv[++i];
    } else if (arg == "--version") {
      std::printf("wendle %s\n", WENDLE_VERSION);
      return 0;
    } else if (arg == "--help" || arg == "-h" || arg == "help") {
      if (arg == "help" && i + 1 < argc) {
        for (const Command& c : kCommands) {
          if (std::strcmp(c.name, argv[i + 1]) == 0) {
            PrintCommandHelp(c);
            return 0;
          }
        }
      }
      PrintUsage(stdout);
      return 0;
    } else {
      break;
    }
  }
  if (i >= argc) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::string command = argv[i++];
  const Command* found = nullptr;
  for (const Command& c : kCommands) {
    if (command == c.name) found = &c;
  }
  if (found == nullptr) {
    std::fprintf(stderr, "wendle: unknown command '%s'\n\n", command.c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::vector<std::string> args(argv + i, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintCommandHelp(*found);
      return 0;
    }
  }
  size_t wanted = found->args[0] ? 1 : 0;
  if (args.size() != wanted) {
    std::fprintf(stderr, "wendle: '%s' takes %s\n\n", command.c_str(),
                 wanted ? found->args : "no arguments");
    PrintCommandHelp(*found, stderr);
    return kExitUsage;
  }
  if (command == "paths") return Paths();

  Library library(library_path);
  if (!library.ok()) {
    std::fprintf(stderr, "wendle: %s\n", library.error().c_str());
    return 1;
  }
  return Run(library, command, args);
}
