// The exported functions and the table of open module logs.
#include "zandor_log.h"

#include <pthread.h>
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
#include <sys/single_threaded.h>
#define ZANDOR_LOG_KNOWS_ONE_THREAD 1
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "line_prefix.h"
#include "log_settings.h"
#include "module_log.h"

namespace zandor_log {
namespace {

// Whether the process runs no thread but the calling one.
bool OnlyThread() {
#if defined(ZANDOR_LOG_KNOWS_ONE_THREAD)
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}

// Bounds the open files one process can hold through the log.
constexpr size_t kMaxModules = 32;
// A module name becomes a file name: "<module>.log.3" must fit NAME_MAX.
constexpr size_t kMaxModuleLength = 200;

// |length| is strlen(module).
bool ValidModuleName(const char* module, size_t length) {
  if (length == 0) return false;
  if (std::strcmp(module, ".") == 0 || std::strcmp(module, "..") == 0) return false;
  if (length > kMaxModuleLength || std::memchr(module, '/', length) != nullptr) return false;
#if defined(_WIN32)
  if (std::strpbrk(module, "\\:") != nullptr) return false;
#endif
  return true;
}

// Everything the functions share. One instance lives as long as the library
// is loaded; its destructor writes what is still pending, at process exit as
// when the library is unloaded.
class LogTable {
 public:
#if defined(_WIN32)
  LogTable() = default;  // no fork on Windows
#else
  LogTable() { pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild); }
#endif
  ~LogTable();

  int Initialize(const char* module);
  int Output(const char* module, const char* file, int line, int level, const char* format,
             va_list args);
  void Flush();

  // Lines below this level are dropped before any lock is taken.
  bool Filtered(int level) {
    if (!settings_read_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex_);
      ReadSettingsOnce();
    }
    return level < min_level_.load(std::memory_order_relaxed);
  }

 private:
  // REQUIRES: mutex_ held.
  void ReadSettings();
  void ReadSettingsOnce() {
    if (!settings_read_.load(std::memory_order_relaxed)) ReadSettings();
  }
  ModuleLog* Find(std::string_view module);
  ModuleLog* FindOrAdd(std::string_view module);
  // REQUIRES: mutex_ held (or the only thread). The module named |module| (zero-terminated),
  // added when new; null for a name that cannot be a module or when the
  // table is full.
  ModuleLog* ModuleFor(const char* module);
  // REQUIRES: mutex_ held. Writes each unusable setting's text, once per
  // process, as a level-2 line of |log| whatever the lowest level written.
  void SayIgnoredSettings(ModuleLog* log);

#if !defined(_WIN32)
  // The lock is held across fork so that the child gets a consistent table;
  // the child drops the parent's pending lines, which are the parent's to write.
  static void BeforeFork();
  static void AfterForkInParent();
  static void AfterForkInChild();
#endif

  std::mutex mutex_;
  std::atomic<bool> settings_read_{false};
  std::atomic<int> min_level_{kDefaultMinLevel};
  LogSettings settings_;
  // Counts the readings of the settings.
  std::uint64_t settings_generation_ = 0;
  LinePrefix prefix_;
  // The module of the last line, and the one whose file the last line found
  // open under the settings of |open_generation_|.
  ModuleLog* last_module_ = nullptr;
  ModuleLog* open_log_ = nullptr;
  std::uint64_t open_generation_ = 0;
  std::vector<std::unique_ptr<ModuleLog>> modules_;
  std::vector<std::string> said_;  // the ignored settings written already
};

LogTable table;
// Set once the table is gone; calls made during or after the library's
// teardown drop their lines. Constant-initialised, so it outlives the table.
constinit std::atomic<bool> table_closed{false};

LogTable::~LogTable() {
  std::lock_guard<std::mutex> lock(mutex_);
  table_closed.store(true);
  modules_.clear();  // each module writes its pending lines and closes its file
}

#if !defined(_WIN32)
void LogTable::BeforeFork() {
  if (!table_closed.load()) table.mutex_.lock();
}

void LogTable::AfterForkInParent() {
  if (!table_closed.load()) table.mutex_.unlock();
}

void LogTable::AfterForkInChild() {
  if (table_closed.load()) return;
  for (auto& log : table.modules_) log->DiscardPending();
  table.prefix_.ResetProcessId();
  table.mutex_.unlock();
}
#endif

void LogTable::ReadSettings() {
  settings_ = ReadLogSettings();
  ++settings_generation_;
  min_level_.store(settings_.min_level, std::memory_order_relaxed);
  settings_read_.store(true, std::memory_order_release);
}

ModuleLog* LogTable::Find(std::string_view module) {
  for (auto& log : modules_) {
    if (log->module() == module) return log.get();
  }
  return nullptr;
}

ModuleLog* LogTable::FindOrAdd(std::string_view module) {
  if (ModuleLog* log = Find(module)) return log;
  if (modules_.size() >= kMaxModules) return nullptr;
  modules_.push_back(std::make_unique<ModuleLog>(std::string(module)));
  return modules_.back().get();
}

int LogTable::Initialize(const char* module) {
  if (module == nullptr || !ValidModuleName(module, std::strlen(module))) return 1;
  std::lock_guard<std::mutex> lock(mutex_);
  // The settings are read again on every initialisation, so a changed
  // ZANDOR_LOG_DIR takes effect from here on.
  ReadSettings();
  ModuleLog* log = FindOrAdd(module);
  if (log == nullptr || !log->Open(settings_.folder, true)) return 1;
  SayIgnoredSettings(log);
  return 0;
}

void LogTable::SayIgnoredSettings(ModuleLog* log) {
  for (const std::string& text : settings_.ignored) {
    if (std::find(said_.begin(), said_.end(), text) != said_.end()) continue;
    said_.push_back(text);
    static constexpr char kFile[] = "ZandorLog";
    const std::string& module = log->module();
    PendingLines& pending = log->pending();
    size_t line_start = pending.size();
    char* out = pending.Reserve(LinePrefix::MaxSize(module.size(), sizeof(kFile) - 1) +
                                text.size() + 1);
    if (out == nullptr) return;
    size_t used = prefix_.Format(out, module.c_str(), module.size(), kFile, sizeof(kFile) - 1, 0, 2);
    std::memcpy(out + used, text.data(), text.size());
    out[used + text.size()] = '\n';
    pending.Grow(used + text.size() + 1);
    log->CommitLine(line_start, true, settings_.max_file_bytes);
  }
}

int LogTable::Output(const char* module, const char* file, int line, int level,
                     const char* format, va_list args) {
  if (module == nullptr || format == nullptr) return 1;
  if (file == nullptr) file = "?";

  // A process of one thread has no other caller to keep out (none can start
  // while this one is here), as the C library's own streams reason.
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (!OnlyThread()) lock.lock();
  ReadSettingsOnce();
  ModuleLog* log = ModuleFor(module);
  if (log == nullptr) return 1;
  // A module whose file is in a folder other than the current setting moves
  // to the new folder here; a module that logged its last line into an open
  // file with the settings unchanged since is still there. A file that
  // cannot be opened does not lose the line: it waits, and the next write
  // that is due (at the latest a level-3 line) tries the file again.
  if (log != open_log_ || open_generation_ != settings_generation_ || !log->is_open()) {
    open_log_ = nullptr;
    if (log->Open(settings_.folder, false)) {
      open_log_ = log;
      open_generation_ = settings_generation_;
    }
  }
  const std::string& fields = prefix_.Fields(log->module(), file, line, level);
  PendingLines& pending = log->pending();
  size_t line_start = pending.size();
  char* out = pending.Reserve(LinePrefix::kMaxStampSize + fields.size());
  if (out == nullptr) return 1;
  size_t stamp = prefix_.WriteStamp(out);
  std::memcpy(out + stamp, fields.data(), fields.size());
  pending.Grow(stamp + fields.size());
  char* newline = nullptr;
  if (!pending.AppendFormatted(format, args) || (newline = pending.Reserve(1)) == nullptr) {
    pending.Truncate(line_start);
    return 1;
  }
  *newline = '\n';
  pending.Grow(1);
  return log->CommitLine(line_start, level >= 3, settings_.max_file_bytes) ? 0 : 1;
}

ModuleLog* LogTable::ModuleFor(const char* module) {
  // Lines mostly come from the module of the line before.
  if (last_module_ != nullptr) {
    if (SameText(module, last_module_->module())) return last_module_;
  }
  size_t module_length = std::strlen(module);
  if (!ValidModuleName(module, module_length)) return nullptr;
  ModuleLog* log = FindOrAdd(std::string_view(module, module_length));
  if (log != nullptr) last_module_ = log;
  return log;
}

void LogTable::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& log : modules_) log->WritePending();
}

}  // namespace
}  // namespace zandor_log

using zandor_log::table;
using zandor_log::table_closed;

namespace {

int OutputLine(const char* module, const char* file, int line, int level, const char* format,
               va_list args) noexcept {
  try {
    if (table.Filtered(level)) return 0;
    return table.Output(module, file, line, level, format, args);
  } catch (...) {
    return 1;
  }
}

}  // namespace

extern "C" {

int LogInitializeA(const char* module) {
  if (table_closed.load()) return 1;
  try {
    return table.Initialize(module);
  } catch (...) {
    return 1;
  }
}

int LogOutputA(const char* module, const char* file, int line, int level, const char* format,
               ...) {
  if (table_closed.load()) return 1;
  va_list args;
  va_start(args, format);
  int result = OutputLine(module, file, line, level, format, args);
  va_end(args);
  return result;
}

void LogFlushA(void) {
  if (table_closed.load()) return;
  try {
    table.Flush();
  } catch (...) {
  }
}

}  // extern "C"
