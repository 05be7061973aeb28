// The system headers of the Win32 platform layer. Include this rather than
// <windows.h>: it removes the macros that would rename the Env methods of
// the same names (WriteProfileString, ReplaceFile) in a file that includes
// both.
#ifndef WENDLE_PLATFORM_WIN32_WINDOWS_HEADERS_H_
#define WENDLE_PLATFORM_WIN32_WINDOWS_HEADERS_H_

#include <windows.h>

#undef WriteProfileString
#undef ReplaceFile

#endif  // WENDLE_PLATFORM_WIN32_WINDOWS_HEADERS_H_
