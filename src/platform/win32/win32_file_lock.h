// The advisory lock of one file, as Win32Env::LockFile takes it.
//
// The lock is a mutex of the whole system (the "Global\" namespace) named
// for the file: for the identity of its folder (the volume's serial number
// and the folder's file index) and the file's name in capitals. Every
// caller of one file, whatever its rights and however it spells the path,
// waits for that one object, and a folder the caller may not write needs
// nothing made in it. Waiters block on the mutex until their deadline and
// the system serves them in turn; a holder that ends, also when killed,
// gives the mutex up (abandoned), and the next waiter has it. The mutex may
// be waited for and released by every user and by low-integrity processes
// (the per-user folder of those is shared with the others).
//
// After the mutex, a byte of a companion, the file's name with ".lock"
// added, is locked too where the companion can be opened or created, so
// that a caller that locks only that byte is kept out as well.
//
// A mutex belongs to a thread, and the system would let its owner take it
// again: here a second lock of one file by the thread that holds it waits
// like any other caller, and fails at its deadline. Threads of one process
// exclude each other as processes do.
#ifndef WENDLE_PLATFORM_WIN32_WIN32_FILE_LOCK_H_
#define WENDLE_PLATFORM_WIN32_WIN32_FILE_LOCK_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace wendle {

// Takes the lock of the file at |path| (in the system code page), waiting
// for at most |timeout_ms| milliseconds (0: one try). Returns null when the
// lock is held elsewhere past the wait or cannot be taken; then *error (when
// not null) says why. A folder that does not exist holds nothing to lock:
// the lock then holds nothing. REQUIRES: the lock is released (destroyed)
// on the thread that took it.
std::unique_ptr<FileLock> LockFileAt(const std::string& path, int timeout_ms, std::string* error);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_WIN32_WIN32_FILE_LOCK_H_
