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

// Asks for the size first, then converts into a string of that size. The explicit length keeps
// zero bytes inside the text and adds no terminator. An empty result can mean empty input, input
// over INT_MAX bytes or a failed conversion.
std::u16string Win32Env::ToWide(CodePage code_page, std::string_view text) {
  // The system call takes an int length and treats 0 as an error, hence both tests.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const UINT cp = SystemCodePage(code_page);
  const int length = static_cast<int>(text.size());
  int units = ::MultiByteToWideChar(cp, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<size_t>(units), u'\0');
  units = ::MultiByteToWideChar(cp, 0, text.data(), length, reinterpret_cast<wchar_t*>(wide.data()),
                                units);
  wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
  return wide;
}

std::string Win32Env::FromWide(CodePage code_page, std::u16string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const UINT cp = SystemCodePage(code_page);
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  // The last two arguments must stay null for CP_UTF8, which accepts neither a default character
  // nor a flag for its use.
  int bytes = ::WideCharToMultiByte(cp, 0, units, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string narrow(static_cast<size_t>(bytes), '\0');
  bytes = ::WideCharToMultiByte(cp, 0, units, length, narrow.data(), bytes, nullptr, nullptr);
  narrow.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
  return narrow;
}

}  // namespace wendle
