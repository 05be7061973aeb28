#include "line_prefix.h"

#include <unistd.h>

#include <cstring>

namespace zandor_log {
namespace {

// Longest decimal int with its sign.
constexpr size_t kIntDigits = 11;

size_t WriteDecimal(char* out, int value) {
  char digits[kIntDigits];
  size_t count = 0;
  // Works in unsigned so that INT_MIN needs no special case.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

}  // namespace

void LinePrefix::ResetProcessId() {
  pid_text_[0] = '[';
  size_t length = 1 + WriteDecimal(pid_text_ + 1, static_cast<int>(getpid()));
  pid_text_[length++] = ']';
  pid_text_[length++] = ' ';
  pid_length_ = length;
}

size_t LinePrefix::MaxSize(size_t module_length, size_t file_length) {
  // time and milliseconds, pid, module, file:line, level, with their separators
  return sizeof seconds_text_ + 5 + sizeof pid_text_ + module_length + 1 + file_length + 1 +
         kIntDigits + 2 + kIntDigits + 1;
}

size_t LinePrefix::Format(char* out, const char* module, size_t module_length,
                          const char* file, size_t file_length, int line, int level) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != cached_second_) {
    tm local{};
#if defined(_WIN32)
    const bool converted = localtime_s(&local, &now.tv_sec) == 0;
#else
    const bool converted = localtime_r(&now.tv_sec, &local) != nullptr;
#endif
    if (converted) {
      seconds_length_ = strftime(seconds_text_, sizeof seconds_text_, "%Y-%m-%d %H:%M:%S", &local);
    } else {
      seconds_length_ = 0;
    }
    cached_second_ = now.tv_sec;
  }
  char* p = out;
  std::memcpy(p, seconds_text_, seconds_length_);
  p += seconds_length_;
  int millis = static_cast<int>(now.tv_nsec / 1000000);
  *p++ = '.';
  *p++ = static_cast<char>('0' + millis / 100);
  *p++ = static_cast<char>('0' + millis / 10 % 10);
  *p++ = static_cast<char>('0' + millis % 10);
  *p++ = ' ';
  std::memcpy(p, pid_text_, pid_length_);
  p += pid_length_;
  std::memcpy(p, module, module_length);
  p += module_length;
  *p++ = ' ';
  std::memcpy(p, file, file_length);
  p += file_length;
  *p++ = ':';
  p += WriteDecimal(p, line);
  *p++ = ' ';
  *p++ = 'L';
  p += WriteDecimal(p, level);
  *p++ = ' ';
  return static_cast<size_t>(p - out);
}

}  // namespace zandor_log
