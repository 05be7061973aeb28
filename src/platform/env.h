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

  // Sets the keys of |section| in |writes| in their order, each as
  // WriteProfileString sets it: when all are made, the file is byte for byte
  // what that many WriteProfileString calls make of it. A list holding an
  // entry IsWritableProfileEntry refuses is refused whole, before anything is
  // written. A list that fails on the file leaves the writes of a first part
  // of it made and none of the rest; how long a part is the system's way of
  // writing: the POSIX implementation replaces the file once, so none (all,
  // where only the sync of the folder after the rename failed, as
  // ReplaceFile says); the system's own profile functions on Windows write
  // key by key, so the writes before the one that failed. A caller orders
  // its list so that each first part of it leaves a file it can live with
  // (the day records write "CurrentDayConnectOK" "true" last). Returns false
  // when a write was not made; then *failed (when not null) is the index of
  // the write the failure concerns (the refused entry, the write the system
  // refused, or 0 for a failed replacement of the whole list), and *error
  // (when not null) says why, as WriteProfileString does.
  virtual bool WriteProfileStrings(const std::string& path, const std::string& section,
                                   const std::vector<ProfileWrite>& writes,
                                   size_t* failed = nullptr, std::string* error = nullptr) = 0;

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
  virtual std::string FolderFailure() = 0;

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
  // served in turn, none passed over again and again. Every caller of one
  // file takes the same lock, whatever its rights. Readers take no lock:
  // every replacement is atomic. The lock is not reentrant: a second
  // LockFile of the same path while the first is held waits for it. Returns
  // null when the lock could not be had; then, when |error| is not null,
  // *error says why.
  // REQUIRES: the lock is released on the thread that took it.
  virtual std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                             std::string* error = nullptr) = 0;

  // Today's local date, "%Y-%m-%d".
  virtual std::string Today() = 0;

  // Code pages: one entry for each direction of a conversion, each as the
  // system's own function converts. Each writes its result into |*out|,
  // replacing what it held; the buffer it has may be reused, so that a
  // caller converting many texts allocates for the longest only. What a
  // body does to be fast (copying ASCII, one pass over tables) is the
  // implementation's own. Every conversion the library makes is one of
  // these or a chain of them (platform/code_page.h), so an Env that changes
  // a conversion changes it for every caller.

  // MultiByteToWideChar without flags: all of |text| (zero bytes included)
  // in |code_page| to UTF-16. A piece that does not decode becomes the
  // system's replacement: U+FFFD in UTF-8 (one per maximal invalid piece),
  // the default "?" in a code page of double-byte codes (a lead byte without
  // its trail byte).
  virtual void ToWide(CodePage code_page, std::string_view text, std::u16string* out) = 0;

  // WideCharToMultiByte without flags or default character: all of |text|
  // to |code_page|. A character the code page lacks becomes its best-fit
  // character where the code page has one, else its default "?" (a
  // surrogate, so every character above U+FFFF, included); in UTF-8 a
  // surrogate without its partner becomes U+FFFD.
  virtual void FromWide(CodePage code_page, std::u16string_view text, std::string* out) = 0;

  // Creates an instance of the component class |clsid|, as CoCreateInstance
  // with context flags 23 and IDispatch. Returns null on failure.
  virtual std::unique_ptr<ComObject> CreateComObject(const std::string& clsid) = 0;
};

// Forwards every call, unchanged, to another Env: a wrapper overrides the
// calls it changes and no other, so every call it does not override is the
// target's own (WriteProfileStrings too: a wrapper that changes how INI files
// are written overrides WriteProfileString and WriteProfileStrings).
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
  bool WriteProfileStrings(const std::string& path, const std::string& section,
                           const std::vector<ProfileWrite>& writes, size_t* failed = nullptr,
                           std::string* error = nullptr) override {
    return target_->WriteProfileStrings(path, section, writes, failed, error);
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
  void ToWide(CodePage code_page, std::string_view text, std::u16string* out) override {
    target_->ToWide(code_page, text, out);
  }
  void FromWide(CodePage code_page, std::u16string_view text, std::string* out) override {
    target_->FromWide(code_page, text, out);
  }
  std::unique_ptr<ComObject> CreateComObject(const std::string& clsid) override {
    return target_->CreateComObject(clsid);
  }

 private:
  Env* const target_;
};

}  // namespace wendle

#endif  // WENDLE_PLATFORM_ENV_H_
