// The library's log as the host program reads it: the lines one call wrote,
// and the whole log decoded for the terminal.
#ifndef WENDLE_TOOLS_WENDLE_LOG_VIEW_H_
#define WENDLE_TOOLS_WENDLE_LOG_VIEW_H_

#include <string>
#include <vector>

#include "library.h"

namespace wendle_tool {

// One line of the log, split into its parts.
struct LogLine {
  int level = 0;        // 1, 2 or 3; 0 when the line has no level
  std::string message;  // the message bytes as logged
};

// The lines this process logs during one call, for telling the user why.
class LogWatch {
 public:
  explicit LogWatch(Library& library);

  // The lines this process wrote since the watch began.
  std::vector<LogLine> Lines();

 private:
  Library& library_;
  std::string path_;
  long start_ = 0;
};

// A log line's bytes as UTF-8: kept when they are UTF-8 already, else read
// in the system code page (the log holds both kinds).
std::string DecodeLogLine(const std::string& line);

// Prints the log decoded line by line: all of it, or its last |last_lines|
// lines (when >= 0); with |follow|, then waits for new lines (a rotated log
// is followed into its new file) until interrupted. Returns the exit status.
int PrintLog(int last_lines, bool follow);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_LOG_VIEW_H_
