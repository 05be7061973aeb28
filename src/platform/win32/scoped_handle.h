// A file or kernel object handle closed when it goes out of scope.
#ifndef WENDLE_PLATFORM_WIN32_SCOPED_HANDLE_H_
#define WENDLE_PLATFORM_WIN32_SCOPED_HANDLE_H_

#include "platform/win32/windows_headers.h"

namespace wendle {

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes now; false when closing failed (unwritten data lost).
  bool Close() {
    if (!ok()) return true;
    BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }
  // Gives the handle up without closing it.
  void Release() { handle_ = INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace wendle

#endif  // WENDLE_PLATFORM_WIN32_SCOPED_HANDLE_H_
