// Replacing the whole content of a file, as Win32Env::ReplaceFile does.
//
// The bytes go to a temporary file in the file's folder, named
// "<file>.tmp.<pid>.<n>", which its writer creates anew and holds open,
// without letting any other handle delete or rename it, from its creation
// until it is renamed over the file through that same handle. Its data are
// flushed before the rename, and the file after it, so that the rename is on
// disk. A reader sees the old file or the new one whole, and a crash leaves
// one of them, and at most the temporary. The rename cannot be taken back:
// when the flush after it fails, the file holds the new text and the
// replacement fails with a reason that says the change is in place but may
// not survive a power loss.
//
// Each replacement first removes the temporaries of the same file that no
// handle holds: their writer is gone (a live writer's handle keeps every
// other from opening its temporary for deletion); a file named otherwise is
// never taken.
#ifndef WENDLE_PLATFORM_WIN32_WIN32_FILE_REPLACEMENT_H_
#define WENDLE_PLATFORM_WIN32_WIN32_FILE_REPLACEMENT_H_

#include <string>
#include <string_view>

namespace wendle {

// The part between a file's name and the writer's details in the names of
// its temporaries.
inline constexpr char kWin32TemporaryInfix[] = ".tmp.";

// Replaces the content of the file at |path| (in the system code page)
// with |contents| as described above, creating the file when missing.
// Returns false when the file was not replaced, then *error (when not null)
// holds the reason ("error N" for the system's own), and the old file is
// unchanged, but after a rename whose flush failed.
bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* error);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_WIN32_WIN32_FILE_REPLACEMENT_H_
