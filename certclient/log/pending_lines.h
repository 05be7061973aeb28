// The bytes of a module's lines that have not reached its file yet.
#ifndef ZANDOR_LOG_PENDING_LINES_H_
#define ZANDOR_LOG_PENDING_LINES_H_

#include <cstdarg>
#include <cstddef>
#include <memory>

namespace zandor_log {

// A growable byte buffer that never throws: every operation that needs
// memory reports false when it cannot have it and leaves the content as it
// was.
class PendingLines {
 public:
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

  // Makes room for |extra| more bytes and returns where they go; the caller
  // writes them and calls Grow. Null when out of memory.
  char* Reserve(size_t extra);
  void Grow(size_t added) { size_ += added; }

  // Appends the formatted text, however long it is: the bytes vsnprintf
  // would make of |format| and |args|. On failure the content is as it was.
  bool AppendFormatted(const char* format, va_list args);

  // Keeps the first |size| bytes.
  void Truncate(size_t size) { size_ = size < size_ ? size : size_; }
  // Removes the first |count| bytes.
  void DropFront(size_t count);
  // Empties the buffer and gives back memory that one huge line took.
  void Clear();

 private:
  enum class Direct { kDone, kNotDirect, kNoMemory };

  bool EnsureCapacity(size_t capacity);
  bool Append(const char* bytes, size_t count);
  // Formats |format| when it holds no conversion but "%s" (of a text that is
  // not null), "%d" and "%%"; kNotDirect leaves bytes behind that the caller
  // drops.
  Direct AppendDirect(const char* format, va_list args);
  bool AppendWithPrintf(const char* format, va_list args);

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace zandor_log

#endif  // ZANDOR_LOG_PENDING_LINES_H_
