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

void Utf8ToSystemCodePage(Env* env, std::string_view utf8, std::string* out,
                          std::u16string* wide) {
  env->ToWide(CodePage::kUtf8, UpToFirstZero(utf8), wide);
  env->FromWide(CodePage::kSystem, *wide, out);
  const size_t zero = out->find('\0');
  if (zero != std::string::npos) out->resize(zero);
}

std::string Utf8ToSystemCodePage(Env* env, std::string_view utf8) {
  std::string out;
  std::u16string wide;
  Utf8ToSystemCodePage(env, utf8, &out, &wide);
  return out;
}

std::u16string Utf8ToSystemCodePageWide(Env* env, std::string_view utf8) {
  std::u16string wide;
  env->ToWide(CodePage::kSystem, Utf8ToSystemCodePage(env, utf8), &wide);
  return wide;
}

bool Utf8ToSystemCodePageWideExactly(Env* env, std::string_view utf8, std::u16string* wide,
                                     LostCharacter* lost) {
  // The text's own characters, compared with the form that comes back unit
  // by unit: every code of a code page reads back by itself, so a character
  // that does not come back shows at its own place.
  std::u16string through;
  std::string narrow;
  env->ToWide(CodePage::kUtf8, utf8, &through);
  env->FromWide(CodePage::kSystem, through, &narrow);
  env->ToWide(CodePage::kSystem, narrow, &through);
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
