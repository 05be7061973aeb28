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
  utf8 = UpToFirstZero(utf8);
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      *out = Utf8ToSystemCodePage(env, utf8);
      return;
    }
  }
  out->assign(utf8);
}

}  // namespace wendle
