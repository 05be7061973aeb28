// The fields in front of each message:
//   "2026-12-22 16:31:21.123 [4242] WendleBusiness WendleOpt:118 L1 "
#ifndef ZANDOR_LOG_LINE_PREFIX_H_
#define ZANDOR_LOG_LINE_PREFIX_H_

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

namespace zandor_log {

// Whether the zero-terminated |text| is |name| (which holds no zero byte):
// read no further than the text's terminator, so it needs not be measured
// first. The names compared are short; a loop here costs less than a call.
inline bool SameText(const char* text, const std::string& name) {
  const char* other = name.c_str();
  size_t i = 0;
  for (; i < name.size(); ++i) {
    if (text[i] != other[i]) return false;
  }
  return text[i] == '\0';
}

// Formats line prefixes. The time stamp is kept formatted and changed only
// when the clock has moved to another millisecond (local time is converted
// once a second), and the fields after it are kept for the last lines of a
// few source lines, so a line costs one reading of the clock and two copies.
// Not thread-safe: the module table's lock guards it.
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

  // The fields after the time stamp, "[pid] module file:line Ln ", for
  // |module| (a name that stays at its address while the log is loaded),
  // the zero-terminated |file|, |line| and |level|. Valid until the next
  // call of any function here.
  const std::string& Fields(const std::string& module, const char* file, int line, int level);

  // The most bytes WriteStamp writes.
  static constexpr size_t kMaxStampSize = 32 + 5;

  // Reads the clock and writes "YYYY-MM-DD HH:MM:SS.mmm " at |out|, which
  // has room for kMaxStampSize bytes; returns its length.
  size_t WriteStamp(char* out);

 private:
  // Appends "[pid] module file:line Ln " to |out|.
  void AppendFields(const char* module, size_t module_length, const char* file,
                    size_t file_length, int line, int level, std::string* out) const;

  // "YYYY-MM-DD HH:MM:SS.mmm " of the millisecond |cached_millis_| of the
  // second |cached_second_|.
  char stamp_[kMaxStampSize] = {};
  size_t stamp_length_ = 0;
  time_t cached_second_ = -1;
  int cached_millis_ = -1;
  // "[pid] "
  char pid_text_[24] = {};
  size_t pid_length_ = 0;

  // The fields of the last line logged from a few source lines, chosen by
  // the line's number.
  struct KeptFields {
    const std::string* module = nullptr;  // null: nothing kept
    std::string file;
    int line = 0;
    int level = 0;
    std::string text;
  };
  static constexpr size_t kKeptFields = 8;
  KeptFields kept_[kKeptFields];
};

}  // namespace zandor_log

#endif  // ZANDOR_LOG_LINE_PREFIX_H_
