// MultiByteToWideChar and WideCharToMultiByte without flags: undecodable
// input becomes U+FFFD, a character the target lacks becomes the code page's
// default character.
#include "platform/win32/windows_headers.h"

#include <climits>

#include "platform/win32/win32_env.h"

namespace wendle {
namespace {

// A value outside the three named ones also leaves the switch and gets CP_ACP.
UINT SystemCodePage(CodePage code_page) {
  switch (code_page) {
    case CodePage::kUtf8:
      return CP_UTF8;
    case CodePage::kThreadAnsi:
      return CP_THREAD_ACP;
    case CodePage::kSystem:
      break;
  }
  return CP_ACP;
}

}  // namespace

void Win32Env::ToWide(CodePage code_page, std::string_view text, std::u16string* out) {
  out->clear();
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return;
  const UINT cp = SystemCodePage(code_page);
  const int length = static_cast<int>(text.size());
  int units = ::MultiByteToWideChar(cp, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return;
  out->resize(static_cast<size_t>(units));
  units = ::MultiByteToWideChar(cp, 0, text.data(), length, reinterpret_cast<wchar_t*>(out->data()),
                                units);
  out->resize(units > 0 ? static_cast<size_t>(units) : 0);
}

void Win32Env::FromWide(CodePage code_page, std::u16string_view text, std::string* out) {
  out->clear();
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return;
  const UINT cp = SystemCodePage(code_page);
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  int bytes = ::WideCharToMultiByte(cp, 0, units, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  out->resize(static_cast<size_t>(bytes));
  bytes = ::WideCharToMultiByte(cp, 0, units, length, out->data(), bytes, nullptr, nullptr);
  out->resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
}

}  // namespace wendle
