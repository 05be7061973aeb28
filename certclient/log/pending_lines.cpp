#include "pending_lines.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "module_log.h"

namespace zandor_log {

bool PendingLines::EnsureCapacity(size_t capacity) {
  if (capacity <= capacity_) return true;
  size_t grown = capacity_ == 0 ? kWriteThresholdBytes + kWriteThresholdBytes / 4 : capacity_ * 2;
  if (grown < capacity) grown = capacity;
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[grown]);
  if (!bigger) return false;
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = grown;
  return true;
}

char* PendingLines::Reserve(size_t extra) {
  if (extra > SIZE_MAX - size_ || !EnsureCapacity(size_ + extra)) return nullptr;
  return data_.get() + size_;
}

bool PendingLines::AppendFormatted(const char* format, va_list args) {
  // The first attempt formats into the room left; a longer text is formatted
  // again into a buffer of its measured size, so nothing is ever cut.
  va_list again;
  va_copy(again, args);
  size_t room = capacity_ - size_;
  int length = std::vsnprintf(room > 0 ? data_.get() + size_ : nullptr, room, format, args);
  bool ok = length >= 0;
  if (ok && static_cast<size_t>(length) >= room) {
    char* target = Reserve(static_cast<size_t>(length) + 1);
    ok = target != nullptr && std::vsnprintf(target, static_cast<size_t>(length) + 1,
                                             format, again) == length;
  }
  va_end(again);
  if (ok) size_ += static_cast<size_t>(length);
  return ok;
}

void PendingLines::DropFront(size_t count) {
  if (count >= size_) {
    size_ = 0;
    return;
  }
  std::memmove(data_.get(), data_.get() + count, size_ - count);
  size_ -= count;
}

void PendingLines::Clear() {
  size_ = 0;
  if (capacity_ > 4 * kWriteThresholdBytes) {
    data_.reset();
    capacity_ = 0;
  }
}

}  // namespace zandor_log
