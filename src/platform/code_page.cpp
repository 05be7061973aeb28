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
  std::u16string wide = env->ToWide(CodePage::kUtf8, UpToFirstZero(utf8));
  return UpToFirstZero(env->FromWide(CodePage::kSystem, wide));
}

}  // namespace wendle
