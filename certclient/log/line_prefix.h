// The fields in front of each message:
//   "2026-12-22 16:31:21.123 [4242] WendleBusiness WendleOpt:118 L1 "
#ifndef ZANDOR_LOG_LINE_PREFIX_H_
#define ZANDOR_LOG_LINE_PREFIX_H_

#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace zandor_log {

// Formats line prefixes. Local time is converted once a second and the
// process id once per process, so a line costs no system call beyond reading
// the clock. Not thread-safe: the module table's lock guards it.
class LinePrefix {
 public:
  LinePrefix() { ResetProcessId(); }

  // Takes the process id again (in a forked child).
  void ResetProcessId();

  // The most bytes Format writes for these names.
  static size_t MaxSize(size_t module_length, size_t file_length);

  // Writes the prefix at |out|, which has room for MaxSize bytes, and
  // returns its length.
  size_t Format(char* out, const char* module, size_t module_length, const char* file,
                size_t file_length, int line, int level);

 private:
  // "YYYY-MM-DD HH:MM:SS" of the second in |cached_second_|.
  char seconds_text_[32] = {};
  size_t seconds_length_ = 0;
  time_t cached_second_ = -1;
  // "[pid] "
  char pid_text_[24] = {};
  size_t pid_length_ = 0;
};

}  // namespace zandor_log

#endif  // ZANDOR_LOG_LINE_PREFIX_H_
