// The Env of Linux and other POSIX systems.
#ifndef WENDLE_PLATFORM_POSIX_POSIX_ENV_H_
#define WENDLE_PLATFORM_POSIX_POSIX_ENV_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/posix/ini_text.h"

namespace wendle {

class IconvConverter;

// Whether the charset name |charset| (a WENDLE_CODEPAGE value) names code
// page 936: "CP936", "936", "MS936" or "WINDOWS-936", in any case.
bool IsCodePage936(const std::string& charset);

// Settings read from the environment:
//   XDG_DATA_HOME, HOME   the per-user local application-data folder
//                         ($XDG_DATA_HOME, else $HOME/.local/share)
//   WENDLE_CODEPAGE       the system code page: CP936 (the default) from the
//                         built-in tables, any other as an iconv charset
// Holds open iconv converters for its own lifetime only.
//
// Files: ReplaceFile (and WriteProfileString and WriteProfileStrings
// through it, each with one replacement) is described in
// file_replacement.h: atomic by rename where that keeps what the file is,
// in place otherwise. LockFile is described in file_lock.h: flock on the
// file itself, after one on a companion "<file>.lock" where the caller can
// open or create it.
class PosixEnv : public Env {
 public:
  PosixEnv();
  ~PosixEnv() override;

  std::string ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, size_t buffer_size) override;
  bool WriteProfileString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value,
                          std::string* error) override;
  // Also refused: a key starting with "[", and in code page 936 a name or
  // value ending with a lead byte (ini_text.h: IniEntryRefusal).
  bool IsWritableProfileEntry(const std::string& section, const std::string& key,
                              const std::string& value, std::string* error) override;
  bool WriteProfileStrings(const std::string& path, const std::string& section,
                           const std::vector<ProfileWrite>& writes, size_t* failed,
                           std::string* error) override;
  bool GetLocalAppDataFolder(std::string* folder) override;
  bool GetSystemMajorVersion(int* major) override;
  bool MakeSureDirectoryPathExists(const std::string& path) override;
  std::string FolderFailure() override { return folder_failure_; }
  bool GetHostExecutablePath(std::string* path) override;
  bool FileExists(const std::string& path) override;
  bool ReadFile(const std::string& path, std::string* contents) override;
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error) override;
  std::unique_ptr<FileLock> LockFile(const std::string& path, int timeout_ms,
                                     std::string* error) override;
  std::string Today() override;
  void ToWide(CodePage code_page, std::string_view text, std::u16string* out) override;
  void FromWide(CodePage code_page, std::u16string_view text, std::string* out) override;
  std::unique_ptr<ComObject> CreateComObject(const std::string& clsid) override;

 private:
  IconvConverter& Converter(bool to_wide);
  // How the system code page's bytes group into characters in INI files.
  IniCharset IniCharsetOf() const {
    return code_page_936_ ? IniCharset::kCodePage936 : IniCharset::kSingleByte;
  }

  std::string system_charset_;
  // Whether the system code page is 936, converted with the built-in tables.
  bool code_page_936_;
  // The system code page's iconv converters [to_wide]: made on first use.
  std::unique_ptr<IconvConverter> converters_[2];
  std::string folder_failure_;  // see FolderFailure()
};

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_POSIX_ENV_H_
