#include "platform/code_page.h"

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

}  // namespace wendle
