// Conversions between UTF-8, UTF-16 and the system code page that more than
// one subsystem uses, each a chain of the Env's own conversions (ToWide,
// FromWide). Each says which code page it reads and writes.
#ifndef WENDLE_PLATFORM_CODE_PAGE_H_
#define WENDLE_PLATFORM_CODE_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace wendle {

// UTF-8 text to the system code page: the text up to its first zero byte is
// widened from UTF-8, narrowed to the system code page, and the result taken
// up to its first zero byte. Characters the code page lacks become "?".
std::string Utf8ToSystemCodePage(Env* env, std::string_view utf8);

// The same into |*out|, with |*wide| for the UTF-16 text in between,
// replacing what both held; their buffers are reused, so that a caller
// converting many texts with the same two allocates for the longest only.
void Utf8ToSystemCodePage(Env* env, std::string_view utf8, std::string* out,
                          std::u16string* wide);

// UTF-8 text to the UTF-16 of its system code page form: what widening
// Utf8ToSystemCodePage(env, utf8) from the system code page gives.
// Characters the code page lacks are "?".
std::u16string Utf8ToSystemCodePageWide(Env* env, std::string_view utf8);

// A character of a UTF-8 text that its system code page form does not give
// back, and the offset of its first byte in the text.
struct LostCharacter {
  char32_t character;
  size_t offset;
};

// Utf8ToSystemCodePageWide(env, utf8) into |*wide| when that is exactly the
// text's own characters: each of them has a code of its own in the system
// code page, so none is written by best fit as a similar character ("²" as
// "2") or as the default "?" (a character the code page lacks, and every
// character above U+FFFF), and none is U+0000, where a code-page text ends.
// Otherwise returns false, leaves |*wide| as it was and sets |*lost| to the
// first character that does not come back. The answer is the Env's own
// conversion there and back, so each system judges by its own code page.
// REQUIRES: |utf8| is well-formed UTF-8 (IsWellFormedUtf8).
bool Utf8ToSystemCodePageWideExactly(Env* env, std::string_view utf8, std::u16string* wide,
                                     LostCharacter* lost);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_CODE_PAGE_H_
