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

}  // namespace wendle
