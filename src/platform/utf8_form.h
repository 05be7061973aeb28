// The form of UTF-8 text, as both the verification and the cache writer
// judge it.
#ifndef WENDLE_PLATFORM_UTF8_FORM_H_
#define WENDLE_PLATFORM_UTF8_FORM_H_

#include <string_view>

namespace wendle {

// Whether |text| is well-formed UTF-8: no stray continuation byte, no
// sequence cut short, no overlong form, no surrogate, nothing above
// U+10FFFF. A zero byte is U+0000 and well formed.
bool IsWellFormedUtf8(std::string_view text);

}  // namespace wendle

#endif  // WENDLE_PLATFORM_UTF8_FORM_H_
