// The key store's file calls on Windows: the system's wide-character file
// calls, with names converted between UTF-16 and the component's UTF-8.
// The component only reads the store; the Linux softkey-tool or the test
// fixtures fill it, so the writing calls of store_files.h are not built here.
#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "key_store.h"
#include "store_files.h"
#include "text.h"

namespace tarvel::softkey {

namespace fs = std::filesystem;

namespace {

std::string Utf8Of(const std::wstring& wide) {
  return Utf16ToUtf8(reinterpret_cast<const uint16_t*>(wide.data()), wide.size());
}

std::string EnvironmentValue(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::string();
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return Utf8Of(value);
}

}  // namespace

std::string StoreDirFromEnvironment() {
  std::string dir = EnvironmentValue(L"WENDLE_SOFTKEY_DIR");
  if (!dir.empty()) return dir;
  wchar_t folder[MAX_PATH] = {0};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return std::string();
  }
  return Utf8Of(folder) + "\\Tarvel\\SoftKey";
}

fs::path PathFromUtf8(const std::string& utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  return fs::path(std::wstring(wide.begin(), wide.end()));
}

std::string Utf8FromPath(const fs::path& path) { return Utf8Of(path.wstring()); }

bool ReadSmallFile(const std::string& path, size_t limit, std::string* content) {
  std::error_code ec;
  fs::path file = PathFromUtf8(path);
  if (!fs::is_regular_file(file, ec)) return false;
  uintmax_t size = fs::file_size(file, ec);
  if (ec || size > limit) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  content->assign(static_cast<size_t>(size), '\0');
  in.read(content->data(), static_cast<std::streamsize>(size));
  content->resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

}  // namespace tarvel::softkey
