// The platform's file calls under the key store: store_files_posix.cpp on
// Linux, store_files_win32.cpp on Windows, chosen by CMake. Paths and names
// are UTF-8 on both; "/" separates the components the store appends.
#ifndef TARVEL_SOFTKEY_STORE_FILES_H_
#define TARVEL_SOFTKEY_STORE_FILES_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvel::softkey {

// A UTF-8 path as the platform's path, and a path (a file name, say) back
// as UTF-8. The key store lists its folders with std::filesystem over these.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Reads a regular file of at most |limit| bytes into |content|. False (with
// |content| unspecified) when it is missing, not a regular file, larger or
// unreadable.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* content);

// Writing, which only softkey-tool does: Linux only.
//
// Makes |dir| and its missing parents, new folders with mode 0700. False
// with a message in |error| when a folder cannot be made or |dir| is not a
// folder.
bool MakeDirectories(const std::string& dir, std::string* error);
// Writes |content| through a temporary file in the same folder, synced, and
// a rename; the file ends with exactly |mode|. False with a message in
// |error|, the temporary file removed.
bool WriteFileAtomically(const std::string& path, std::string_view content, int mode,
                         std::string* error);

}  // namespace tarvel::softkey

#endif  // TARVEL_SOFTKEY_STORE_FILES_H_
