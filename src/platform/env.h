// The one interface between the library's logic and the operating system.
//
// Everything the logic needs from the system goes through an Env: INI files,
// the per-user folder, the system version, directories, the host's
// executable, file existence, whole-file reads and atomic replacement, the
// clock, code pages and component creation. Each system has one
// implementation (posix/, win32/); tests derive from EnvWrapper to change one
// facility (a clock set to tomorrow, a folder that cannot be created).
//
// Paths are the system's own: they use PathSeparator() between parts.
#ifndef WENDLE_PLATFORM_ENV_H_
#define WENDLE_PLATFORM_ENV_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_object.h"

namespace wendle {

// The code pages that texts are converted between.
enum class CodePage {
  kUtf8,        // UTF-8
  kSystem,      // the system's ANSI code page (CP_ACP)
  kThreadAnsi,  // the calling thread's ANSI code page (CP_THREAD_ACP)
};

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// One key of an INI section and the value it is set to.
struct ProfileWrite {
  std::string key;
  std::string value;
};

// An advisory lock on one file, held until the object is destroyed.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  virtual ~FileLock() = default;
};

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The implementation for this system. Holds no state worth sharing: each
  // exported call makes its own.
  static std::unique_ptr<Env> NewPlatformEnv();

  // Reads |key| of |section| from the INI file at |path| with an empty
  // default into a buffer of |buffer_size| characters: a missing file,
  // section or key gives "", a longer value comes back cut to
  // |buffer_size| - 1 characters.
  virtual std::string ReadProfileString(const std::string& path, const std::string& section,
                                        const std::string& key, size_t buffer_size) = 0;

  // Sets |key| of |section| to |value|, adding the key, the section and the
  // file as needed; the file is replaced as ReplaceFile does (the system's
  // own profile functions on Windows). Takes no lock. Returns false when
  // nothing was written: for an entry IsWritableProfileEntry refuses (so no
  // value can add lines to the file) and for a folder that does not exist;
  // then, when |error| is not null, *error says why in a short phrase (the
  // system's own reason where the system refused).
  virtual bool WriteProfileString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& value,
                                  std::string* error = nullptr) = 0;

  // Whether WriteProfileString takes this entry in any file: false for one
  // it refuses whatever the file holds (on every system a line break in the
  // value or a name, "]" in the section, an empty key or one holding "=";
  // see the implementations for their further rules), and then *error (when
  // not null) is the phrase WriteProfileString gives. A write of an entry
  // it takes may still fail on the file itself.
  virtual bool IsWritableProfileEntry(const std::string& section, const std::string& key,
                                      const std::string& value, std::string* error = nullptr) = 0;

  // Sets the keys of |section| in |writes| in their order: when all are
  // made, the file is byte for byte what that many WriteProfileString calls
  // make of it. Returns false when a write was not made; then *failed (when
  // not null) is the index of the first write that was not, and *error (when
  // not null) says why, as WriteProfileString does. On every system an
  // entry IsWritableProfileEntry refuses refuses the whole list before
  // anything is written (*failed is that write). This default then makes
  // the calls one after another (the system's own profile functions on
  // Windows), so a failure of the file leaves the writes before it made.
  // The POSIX implementation reads and replaces the file once, all or
  // nothing: a file that cannot be read or replaced is left as it was
  // (*failed is 0; but for a failed sync of the folder after the rename, as
  // ReplaceFile says).
  virtual bool WriteProfileStrings(const std::string& path, const std::string& section,
                                   const std::vector<ProfileWrite>& writes,
                                   size_t* failed = nullptr, std::string* error = nullptr) {
    for (size_t i = 0; i < writes.size(); ++i) {
      if (!IsWritableProfileEntry(section, writes[i].key, writes[i].value, error)) {
        if (failed != nullptr) *failed = i;
        return false;
      }
    }
    for (size_t i = 0; i < writes.size(); ++i) {
      if (!WriteProfileString(path, section, writes[i].key, writes[i].value, error)) {
        if (failed != nullptr) *failed = i;
        return false;
      }
    }
    return true;
  }

  // The per-user local application-data folder, created when missing, without
  // a trailing separator. Returns false when it cannot be had.
  virtual bool GetLocalAppDataFolder(std::string* folder) = 0;

  // The system's major version number. Returns false when it cannot be had.
  virtual bool GetSystemMajorVersion(int* major) = 0;

  // Creates the directory |path| and every missing parent. Only the part up
  // to the last separator is created (a path ending with a separator names a
  // directory). Returns false on failure.
  virtual bool MakeSureDirectoryPathExists(const std::string& path) = 0;

  // After a failed GetLocalAppDataFolder or MakeSureDirectoryPathExists of
  // this object: the folder it could not have and the system's reason, in a
  // short phrase; empty when not known.
  virtual std::string FolderFailure() { return {}; }

  // The full path of the host process's executable. Returns false on failure.
  virtual bool GetHostExecutablePath(std::string* path) = 0;

  // Whether a file or directory exists at |path|.
  virtual bool FileExists(const std::string& path) = 0;

  // Reads the whole file at |path|. Returns false when it cannot be read.
  virtual bool ReadFile(const std::string& path, std::string* contents) = 0;

  // Replaces the content of the file at |path| with |contents|, creating the
  // file when missing. Where the folder allows it the replacement is
  // atomic: the bytes go to a temporary file in the same folder, which is
  // then renamed over the file, so a reader sees the old or the new file
  // whole. A symbolic link is followed and stays; the file keeps its owner,
  // group and mode. Where a rename would change what the file is (a folder
  // that may not be written, other hard links, an owner a new file cannot
  // take), the POSIX implementation rewrites the file in place: a reader at
  // the same time may then see part of the old and part of the new bytes
  // (posix/file_replacement.h says how). A crash leaves at most one
  // temporary of a file, which the next replacement removes. On failure
  // false is returned and, when |error| is not null, *error holds the
  // system's reason; the previous file is left as it was, but where only
  // making the rename durable failed (the sync of the folder after it): the
  // file then holds |contents|, which may not survive a power loss, and
  // *error says so.
  virtual bool ReplaceFile(const std::string& path, std::string_view contents,
                           std::string* error = nullptr) = 0;

  // Takes the advisory lock of the file at |path| (which need not exist) for
  // one read-change-write of it, waiting at most |timeout_ms| milliseconds
  // for another holder (a thread or a process) to let it go; waiters are
  // served in turn, none passed over again and again. Every caller of one file takes the same
  // lock, whatever its rights. Readers take no lock: every replacement is
  // atomic. The lock is not reentrant: a second LockFile of the same path
  // while the first is held waits for it. Returns null when the lock could
  // not be had; then, when |error| is not null, *error says why.
  // REQUIRES: the lock is released on the thread that took it.
  virtual std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                             std::string* error = nullptr) = 0;

  // Today's local date, "%Y-%m-%d".
  virtual std::string Today() = 0;

  // MultiByteToWideChar without flags: |text| (all of its bytes) in |code_page|
  // to UTF-16. Invalid input becomes U+FFFD.
  virtual std::u16string ToWide(CodePage code_page, std::string_view text) = 0;

  // WideCharToMultiByte without flags or default character: |text| to
  // |code_page|. A character the code page lacks becomes its default "?".
  virtual std::string FromWide(CodePage code_page, std::u16string_view text) = 0;

  // UTF-8 |text| (all of its bytes) to |code_page|: what FromWide(code_page,
  // ToWide(CodePage::kUtf8, text)) gives, which an implementation may make
  // in one pass.
  virtual std::string FromUtf8(CodePage code_page, std::string_view text) {
    return FromWide(code_page, ToWide(CodePage::kUtf8, text));
  }

  // UTF-8 |text| (all of its bytes) through |code_page| to UTF-16: what
  // ToWide(code_page, FromUtf8(code_page, text)) gives, so each character
  // the code page lacks is its default "?", which an implementation may
  // make in one pass.
  virtual std::u16string Utf8ThroughCodePageToWide(CodePage code_page, std::string_view text) {
    return ToWide(code_page, FromUtf8(code_page, text));
  }

  // FromUtf8 into |*out|, replacing what it held; an implementation may
  // reuse the buffer |*out| has, so that converting many texts into one
  // string allocates only for the longest. Here a text of ASCII alone, which
  // every code page keeps as it is, is copied without a conversion.
  virtual void FromUtf8Into(CodePage code_page, std::string_view text, std::string* out) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        *out = FromUtf8(code_page, text);
        return;
      }
    }
    out->assign(text);
  }

  // Creates an instance of the component class |clsid|, as CoCreateInstance
  // with context flags 23 and IDispatch. Returns null on failure.
  virtual std::unique_ptr<ComObject> CreateComObject(const std::string& clsid) = 0;
};

// Forwards every call to another Env; tests override the calls they change.
// WriteProfileStrings is not forwarded: it stays the default, one
// WriteProfileString of this wrapper per key, so that a wrapper that changes
// WriteProfileString sees every key written. A wrapper that forwards the
// list whole overrides WriteProfileStrings itself.
class EnvWrapper : public Env {
 public:
  // REQUIRES: |target| outlives the wrapper.
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::string ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, size_t buffer_size) override {
    return target_->ReadProfileString(path, section, key, buffer_size);
  }
  bool WriteProfileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value,
                          std::string* error = nullptr) override {
    return target_->WriteProfileString(path, section, key, value, error);
  }
  bool IsWritableProfileEntry(const std::string& section, const std::string& key,
                              const std::string& value, std::string* error = nullptr) override {
    return target_->IsWritableProfileEntry(section, key, value, error);
  }
  bool GetLocalAppDataFolder(std::string* folder) override {
    return target_->GetLocalAppDataFolder(folder);
  }
  bool GetSystemMajorVersion(int* major) override { return target_->GetSystemMajorVersion(major); }
  bool MakeSureDirectoryPathExists(const std::string& path) override {
    return target_->MakeSureDirectoryPathExists(path);
  }
  std::string FolderFailure() override { return target_->FolderFailure(); }
  bool GetHostExecutablePath(std::string* path) override {
    return target_->GetHostExecutablePath(path);
  }
  bool FileExists(const std::string& path) override { return target_->FileExists(path); }
  bool ReadFile(const std::string& path, std::string* contents) override {
    return target_->ReadFile(path, contents);
  }
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error = nullptr) override {
    return target_->ReplaceFile(path, contents, error);
  }
  std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                     std::string* error = nullptr) override {
    return target_->LockFile(path, timeout_ms, error);
  }
  std::string Today() override { return target_->Today(); }
  std::u16string ToWide(CodePage code_page, std::string_view text) override {
    return target_->ToWide(code_page, text);
  }
  std::string FromWide(CodePage code_page, std::u16string_view text) override {
    return target_->FromWide(code_page, text);
  }
  std::string FromUtf8(CodePage code_page, std::string_view text) override {
    return target_->FromUtf8(code_page, text);
  }
  std::u16string Utf8ThroughCodePageToWide(CodePage code_page, std::string_view text) override {
    return target_->Utf8ThroughCodePageToWide(code_page, text);
  }
  void FromUtf8Into(CodePage code_page, std::string_view text, std::string* out) override {
    target_->FromUtf8Into(code_page, text, out);
  }
  std::unique_ptr<ComObject> CreateComObject(const std::string& clsid) override {
    return target_->CreateComObject(clsid);
  }

 private:
  Env* const target_;
};

}  // namespace wendle

#endif  // WENDLE_PLATFORM_ENV_H_
