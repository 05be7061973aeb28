// Where a path that may be a symbolic link leads.
#ifndef WENDLE_PLATFORM_POSIX_LINK_TARGET_H_
#define WENDLE_PLATFORM_POSIX_LINK_TARGET_H_

#include <string>

namespace wendle {

// |path| with symbolic links in its last part followed, link after link (a
// relative link is taken from the folder of the link), up to the first name
// that is not a link, which need not exist. The folders on the way are left
// as they are. A chain longer than the system's limit ends where the limit
// is reached; the write there then fails as the system refuses it.
std::string LinkTarget(const std::string& path);

// The folder part of |path| ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string& path);

// The part of |path| after its last "/".
std::string NameOf(const std::string& path);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_POSIX_LINK_TARGET_H_
