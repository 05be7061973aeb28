// One module's log file "<folder>/<module>.log" and its pending lines.
#ifndef ZANDOR_LOG_MODULE_LOG_H_
#define ZANDOR_LOG_MODULE_LOG_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pending_lines.h"

namespace zandor_log {

// Pending lines reach the file once they take this many bytes.
inline constexpr size_t kWriteThresholdBytes = 64 * 1024;
// "<module>.log.1" to "<module>.log.3" keep the older lines.
inline constexpr int kKeptOldFiles = 3;

// The file is kept open for appending; lines are collected in memory and
// written in one go. Not thread-safe: the module table's lock guards it.
class ModuleLog {
 public:
  explicit ModuleLog(std::string module) : module_(std::move(module)) {}
  ~ModuleLog() {
    WritePending();
    Close();
  }
  ModuleLog(const ModuleLog&) = delete;
  ModuleLog& operator=(const ModuleLog&) = delete;

  const std::string& module() const { return module_; }
  bool is_open() const { return fd_ >= 0; }

  // Makes sure the module's file in |folder| is open, creating the folder
  // when missing. A file open in another folder is closed first, its pending
  // lines written. With |recheck|, a file that no longer is the one at its
  // path (removed or replaced meanwhile) is reopened, and an earlier failure
  // to open is tried again; without it a failed open is not tried again here
  // (but by the next write that is due). Returns whether the file is open.
  bool Open(const std::string& folder, bool recheck);

  // Where the next line goes: the caller appends one whole line at the end
  // and then calls CommitLine with the size the buffer had before it.
  PendingLines& pending() { return pending_; }

  // Takes the line appended since |line_start| into account: rotates first
  // when the line would take the file beyond |max_file_bytes| (a line that
  // brings it to the bound exactly stays), and writes the pending lines when
  // |write_now| or when they fill the buffer. While the file is not open
  // (its open failed) the lines wait, and a write that is due opens it
  // again first. Returns false when lines were lost to a failed open or
  // write.
  bool CommitLine(size_t line_start, bool write_now, std::uint64_t max_file_bytes);

  // Writes every pending line, opening the file again first when it is not
  // open. Returns false when they could not be written (they are dropped
  // then).
  bool WritePending();

  // Forgets the pending lines without writing them (a forked child's copy of
  // its parent's lines).
  void DiscardPending() { pending_.Clear(); }

  // Writes the pending lines and closes the file; lines that wait for a
  // file that is not open stay pending.
  void Close();

 private:
  bool WriteBytes(const char* bytes, size_t count);
  bool OpenFile();
  // OpenFile, noting a failure for Open.
  bool Reopen();
  void Rotate();
  bool StillAtPath() const;

  std::string module_;
  std::string folder_;
  std::string path_;
  int fd_ = -1;
  bool open_failed_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The file's size: what was in it when opened plus what was written since.
  std::uint64_t file_bytes_ = 0;
  PendingLines pending_;
};

}  // namespace zandor_log

#endif  // ZANDOR_LOG_MODULE_LOG_H_
