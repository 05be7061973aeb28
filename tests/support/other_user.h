// Acting as another user in a test (POSIX only). As root, a child process
// takes that user's rights (root may write any folder, so a folder that may
// not be written needs a caller without them); the folders such a test
// makes must then be ones that user may reach.
#ifndef WENDLE_TESTS_SUPPORT_OTHER_USER_H_
#define WENDLE_TESTS_SUPPORT_OTHER_USER_H_

#if !defined(_WIN32)

#include <sys/types.h>

#include <functional>
#include <string>

namespace wendle::test {

// Users the tests switch to when they run as root; no account needs them.
inline constexpr uid_t kOtherUser = 4242;
inline constexpr uid_t kThirdUser = 4343;

// In a child process: as root, takes the rights of |user| (its group too,
// no others) for good; otherwise keeps the caller's user. False when the
// switch failed.
bool BecomeUser(uid_t user);

// Runs |body| in a child process that first becomes |user| (BecomeUser).
// The child's exit status; 100 when it could not become |user|.
int RunUnprivileged(const std::function<int()>& body, uid_t user = kOtherUser);

// A folder to make temporary folders in that |user| may reach (pass
// through to the folders made there): the system's temporary folder when
// |user| may, else the first of /tmp, /var/tmp and /dev/shm that it may;
// "" when none. Not as root: the system's temporary folder, as every folder
// the test makes belongs to the one user it runs as.
std::string FolderReachableBy(uid_t user);

// Whether |user| may pass through every folder on the way to |folder| and
// into it (always, when not root).
bool UserMayReach(uid_t user, const std::string& folder);

}  // namespace wendle::test

#endif  // !_WIN32

#endif  // WENDLE_TESTS_SUPPORT_OTHER_USER_H_
