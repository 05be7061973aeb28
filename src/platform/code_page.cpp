#include "platform/code_page.h"

#include <utility>

#include "platform/utf8_text.h"

namespace wendle {
namespace {

template <typename Text>
Text UpToFirstZero(Text text) {
  size_t zero = text.find(typename Text::value_type(0));
  return zero == Text::npos ? text : text.substr(0, zero);
}

}  // namespace

std::string Utf8ToSystemCodePage(Env* env, std::string_view utf8) {
  return UpToFirstZero(env->FromUtf8(CodePage::kSystem, UpToFirstZero(utf8)));
}

void Utf8ToSystemCodePage(Env* env, std::string_view utf8, std::string* out) {
  env->FromUtf8Into(CodePage::kSystem, UpToFirstZero(utf8), out);
  size_t zero = out->find('\0');
  if (zero != std::string::npos) out->resize(zero);
}

std::u16string Utf8ToSystemCodePageWide(Env* env, std::string_view utf8) {
  // Cut at its first zero byte the text holds no U+0000, and no code page
  // writes another character as a zero byte: the narrow form would have no
  // zero to cut at, so the widening is not searched for one.
  return env->Utf8ThroughCodePageToWide(CodePage::kSystem, UpToFirstZero(utf8));
}

bool Utf8ToSystemCodePageWideExactly(Env* env, std::string_view utf8, std::u16string* wide,
                                     LostCharacter* lost) {
  // The text's own characters, compared with the form that comes back unit
  // by unit: every code of a code page reads back by itself, so a character
  // that does not come back shows at its own place.
  std::u16string through = env->Utf8ThroughCodePageToWide(CodePage::kSystem, utf8);
  size_t unit = 0;
  size_t pos = 0;
  std::u16string own;
  while (pos < utf8.size()) {
    const unsigned char byte = static_cast<unsigned char>(utf8[pos]);
    if (byte != 0 && byte < 0x80 && unit < through.size() && through[unit] == byte) {
      ++unit;
      ++pos;
      continue;
    }
    const utf8::Decoded d = utf8::Decode(utf8, pos);
    own.clear();
    utf8::AppendUtf16(d.character, &own);
    if (d.character == 0 || through.compare(unit, own.size(), own) != 0) {
      *lost = {d.character, pos};
      return false;
    }
    unit += own.size();
    pos += d.length;
  }
  if (unit != through.size()) {
    // Not expected of any code page: more came back than went in.
    *lost = {0, utf8.size()};
    return false;
  }
  *wide = std::move(through);
  return true;
}

}  // namespace wendle
