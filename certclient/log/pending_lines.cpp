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

bool PendingLines::Append(const char* bytes, size_t count) {
  char* target = Reserve(count);
  if (target == nullptr) return false;
  std::memcpy(target, bytes, count);
  size_ += count;
  return true;
}

PendingLines::Direct PendingLines::AppendDirect(const char* format, va_list args) {
  while (true) {
    const char* percent = std::strchr(format, '%');
    size_t literal = percent == nullptr ? std::strlen(format) : static_cast<size_t>(percent - format);
    if (literal > 0 && !Append(format, literal)) return Direct::kNoMemory;
    if (percent == nullptr) return Direct::kDone;
    switch (percent[1]) {
      case 's': {
        const char* text = va_arg(args, const char*);
        // How a null text prints is the C library's to say.
        if (text == nullptr) return Direct::kNotDirect;
        if (!Append(text, std::strlen(text))) return Direct::kNoMemory;
        break;
      }
      case 'd': {
        // The longest int with its sign.
        char digits[12];
        int value = va_arg(args, int);
        unsigned magnitude =
            value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        char* end = digits + sizeof digits;
        char* p = end;
        do {
          *--p = static_cast<char>('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) *--p = '-';
        if (!Append(p, static_cast<size_t>(end - p))) return Direct::kNoMemory;
        break;
      }
      case '%':
        if (!Append("%", 1)) return Direct::kNoMemory;
        break;
      default:
        return Direct::kNotDirect;
    }
    format = percent + 2;
  }
}

bool PendingLines::AppendFormatted(const char* format, va_list args) {
  size_t start = size_;
  va_list again;
  va_copy(again, args);
  // The plain "%s" and "%d" of almost every line are copied here, without
  // the C library's formatting machinery; any other format goes to vsnprintf.
  Direct direct = AppendDirect(format, args);
  bool ok = direct == Direct::kDone;
  if (direct == Direct::kNotDirect) {
    size_ = start;
    ok = AppendWithPrintf(format, again);
  }
  va_end(again);
  if (!ok) size_ = start;
  return ok;
}

bool PendingLines::AppendWithPrintf(const char* format, va_list args) {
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
