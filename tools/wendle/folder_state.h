// Whether files can be written in a folder, as wendle checks when a call
// failed and logged nothing: on a full or read-only file system the log
// cannot be written either, so the log cannot say why.
#ifndef WENDLE_TOOLS_WENDLE_FOLDER_STATE_H_
#define WENDLE_TOOLS_WENDLE_FOLDER_STATE_H_

#include <cstdint>
#include <string>

namespace wendle_tool {

struct FolderState {
  std::string checked;   // the folder, or its nearest existing parent
  uint64_t device = 0;   // the file system's device number
  std::string trouble;   // "full (12 KiB free)", "read-only", "not writable by you"; empty when none
};

// The state of |folder|, where the library needs room for about
// |needed_bytes| more (a file it rewrites there is written whole beside the
// old one before it replaces it).
FolderState CheckFolder(const std::string& folder, uint64_t needed_bytes);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_FOLDER_STATE_H_
