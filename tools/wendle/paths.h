// The files and folders the library, its log library and the software
// component use, found by the same rules they apply to the environment.
#ifndef WENDLE_TOOLS_WENDLE_PATHS_H_
#define WENDLE_TOOLS_WENDLE_PATHS_H_

#include <string>

namespace wendle_tool {

struct Location {
  std::string path;  // empty when the rules give none
  std::string note;  // why there is none, or how the path was chosen
};

// The library's cache directory (with a trailing "/"): $XDG_DATA_HOME when
// absolute, else $HOME when absolute, else the password entry's home, each
// followed by "/.local/share" where it is a home, then "/Tarvel/Wendle/".
Location CacheDirectory();
// The cache head file and the cache file in it; empty without a directory.
std::string CacheHeadFile();
std::string CacheFile();

// The adapter settings file: quillane.ini beside this program, else in the
// "data" folder beside it; when neither exists, the first, with a note.
Location AdapterSettingsFile();

// The log library's folder: $ZANDOR_LOG_DIR as given, else $XDG_STATE_HOME
// when absolute, else $HOME (or the password entry's home) followed by
// "/.local/state"; then "/Tarvel/logs".
Location LogFolder();
// The library's log file in it; empty without a folder.
std::string LogFile();

// The software component's key store: $WENDLE_SOFTKEY_DIR, else
// $XDG_DATA_HOME when absolute, else $HOME, followed by "/Tarvel/SoftKey".
Location KeyStore();

// The folder of this program.
std::string ExecutableDir();

bool Exists(const std::string& path);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_PATHS_H_
