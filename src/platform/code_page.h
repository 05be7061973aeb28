// Conversions between UTF-8, UTF-16 and the system code page that more than
// one subsystem uses. Each says which code page it reads and writes.
#ifndef WENDLE_PLATFORM_CODE_PAGE_H_
#define WENDLE_PLATFORM_CODE_PAGE_H_

#include <string>
#include <string_view>

#include "platform/env.h"

namespace wendle {

// UTF-8 text to the system code page: the text up to its first zero byte is
// widened from UTF-8, narrowed to the system code page, and the result taken
// up to its first zero byte. Characters the code page lacks become "?".
std::string Utf8ToSystemCodePage(Env* env, std::string_view utf8);

// The same into |*out|, whose buffer is reused (Env::FromUtf8Into).
void Utf8ToSystemCodePage(Env* env, std::string_view utf8, std::string* out);

// UTF-8 text to the UTF-16 of its system code page form: what widening
// Utf8ToSystemCodePage(env, utf8) from the system code page gives, made
// without the text in between. Characters the code page lacks are "?".
std::u16string Utf8ToSystemCodePageWide(Env* env, std::string_view utf8);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_CODE_PAGE_H_
