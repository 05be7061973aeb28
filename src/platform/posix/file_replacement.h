// Replacing the whole content of a file, as PosixEnv::ReplaceFile does.
//
// Where it can, the replacement is atomic: the bytes go to a temporary file
// in the file's folder, which takes the file's owner, group and mode, is
// synced and renamed over the file; then the folder is synced, so the rename
// survives a power cut. A reader sees the old file or the new one whole, and
// a crash leaves one of them. A symbolic link is followed to its final
// target, which is replaced; the link stays a link. The rename cannot be
// taken back: when the sync of the folder fails after it (an I/O error, a
// full disk or quota, a folder that cannot be opened), the file holds the
// new text and the replacement fails with a reason that says the change is
// in place but may not survive a power loss. A file system that cannot sync
// a folder at all (EINVAL, ENOTSUP) is no failure.
//
// Where a rename would change what the file is, the file is rewritten in
// place instead, keeping its inode: when the folder may not be written
// (the file may), when the file has other hard links (they all see the new
// text), and when the new file could not take the old one's owner or group
// (a file of another user that the caller may write). The rewrite goes in
// steps, each of which leaves the old text or the new one: the new text,
// padded with blanks to the old length, is written over the old and synced;
// only then is the file cut to the new length and synced again. Blanks
// after the root element of an XML document, or after the last line of an
// INI file, read as nothing (but after a last line without its line break
// that ends in the first byte of a double-byte character, which takes the
// first blank as its second byte). A step that fails puts the old text back the
// same way, where the file may be read. What no step can keep whole is the
// single write itself: a reader at the same time, or a power loss in the
// middle of it, may see the new bytes up to some point and the old ones
// after it. Two in-place writers of one file take turns (a record lock on
// the file, separate from the advisory lock of file_lock.h). Room for the
// new bytes is reserved first where the system can (Linux), so a full disk
// fails before anything is written.
//
// Temporaries are named "<file>.tmp.<pid>.<random>" and locked by their
// writer while they exist. Each atomic replacement first removes the
// temporaries of the same file whose writer is gone (a process that does
// not run, whose lock is free), so at most the one of the last writer
// killed survives a crash; a file named otherwise is never taken. A live
// writer's temporary is never taken (but by a writer in another process
// namespace in the instant between creating and locking it, when its
// replacement fails and nothing is corrupted): two writers of one file that
// do not hold its advisory lock each rename their own temporary, and the
// file is always one of their texts whole.
#ifndef WENDLE_PLATFORM_POSIX_FILE_REPLACEMENT_H_
#define WENDLE_PLATFORM_POSIX_FILE_REPLACEMENT_H_

#include <string>
#include <string_view>

#include "platform/posix/file_calls.h"

namespace wendle {

// The part between a file's name and the writer's details in the names of
// its temporaries.
inline constexpr char kTemporaryInfix[] = ".tmp.";

// Replaces the content of the file at |path| with |contents| as described
// above, creating the file when missing (mode 0600). Returns false when the
// file was not replaced; then *error (when not null) holds the system's
// reason, and the old file is unchanged (for an in-place rewrite: restored
// where the system allowed), but after a rename whose folder sync failed.
bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* error);

// The same, each call that writes, syncs or renames made through |sys|
// (the search for dead temporaries beforehand excepted).
bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* error,
                         FileCalls& sys);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_FILE_REPLACEMENT_H_
