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

void AppendDecimal(int value, std::string* out) {
  char digits[kIntDigits];
  out->append(digits, WriteDecimal(digits, value));
}

}  // namespace

void LinePrefix::ResetProcessId() {
  pid_text_[0] = '[';
  size_t length = 1 + WriteDecimal(pid_text_ + 1, static_cast<int>(getpid()));
  pid_text_[length++] = ']';
  pid_text_[length++] = ' ';
  pid_length_ = length;
  for (KeptFields& kept : kept_) kept.module = nullptr;  // they hold the parent's id
}

size_t LinePrefix::MaxSize(size_t module_length, size_t file_length) {
  // time and milliseconds, pid, module, file:line, level, with their separators
  return kMaxStampSize + sizeof pid_text_ + module_length + 1 + file_length + 1 + kIntDigits +
         2 + kIntDigits + 1;
}

size_t LinePrefix::WriteStamp(char* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int millis = static_cast<int>(now.tv_nsec / 1000000);
  if (now.tv_sec != cached_second_) {
    tm local{};
#if defined(_WIN32)
    const bool converted = localtime_s(&local, &now.tv_sec) == 0;
#else
    const bool converted = localtime_r(&now.tv_sec, &local) != nullptr;
#endif
    size_t seconds_length = 0;
    if (converted) {
      seconds_length = strftime(stamp_, kMaxStampSize - 5, "%Y-%m-%d %H:%M:%S", &local);
    }
    stamp_[seconds_length] = '.';
    stamp_[seconds_length + 4] = ' ';
    stamp_length_ = seconds_length + 5;
    cached_second_ = now.tv_sec;
    cached_millis_ = -1;
  }
  if (millis != cached_millis_) {
    char* digits = stamp_ + stamp_length_ - 4;
    digits[0] = static_cast<char>('0' + millis / 100);
    digits[1] = static_cast<char>('0' + millis / 10 % 10);
    digits[2] = static_cast<char>('0' + millis % 10);
    cached_millis_ = millis;
  }
  std::memcpy(out, stamp_, stamp_length_);
  return stamp_length_;
}

void LinePrefix::AppendFields(const char* module, size_t module_length, const char* file,
                              size_t file_length, int line, int level, std::string* out) const {
  out->append(pid_text_, pid_length_);
  out->append(module, module_length);
  *out += ' ';
  out->append(file, file_length);
  *out += ':';
  AppendDecimal(line, out);
  *out += " L";
  AppendDecimal(level, out);
  *out += ' ';
}

const std::string& LinePrefix::Fields(const std::string& module, const char* file, int line,
                                      int level) {
  KeptFields& kept = kept_[static_cast<unsigned>(line) % kKeptFields];
  if (kept.module != &module || kept.line != line || kept.level != level ||
      !SameText(file, kept.file)) {
    kept.module = nullptr;  // until it is whole again
    kept.file.assign(file);
    kept.line = line;
    kept.level = level;
    kept.text.clear();
    AppendFields(module.data(), module.size(), kept.file.data(), kept.file.size(), line, level,
                 &kept.text);
    kept.module = &module;
  }
  return kept.text;
}

size_t LinePrefix::Format(char* out, const char* module, size_t module_length, const char* file,
                          size_t file_length, int line, int level) {
  size_t length = WriteStamp(out);
  std::string fields;
  AppendFields(module, module_length, file, file_length, line, level, &fields);
  std::memcpy(out + length, fields.data(), fields.size());
  return length + fields.size();
}

}  // namespace zandor_log
