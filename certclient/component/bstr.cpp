// Wide strings with their length stored in front, as BSTR.
#include <cstdlib>
#include <cstring>

#include "tarvel_com.h"

namespace {

// Steps back one uint32_t from the first unit to the stored length, so |text| must be non-null and
// come from TcSysAllocStringLen.
uint32_t* Header(TcBstr text) { return reinterpret_cast<uint32_t*>(text) - 1; }

}  // namespace

extern "C" {

TcBstr TcSysAllocStringLen(const TcChar* text, uint32_t length) {
  // Guard the size computation against overflow: [length][units][0].
  if (length > (0x7FFFFFFFu - sizeof(uint32_t)) / sizeof(TcChar) - 1) return nullptr;
  // Length 3 takes the 4-byte header plus four units, the fourth being the terminator.
  size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(TcChar);
  auto* block = static_cast<uint32_t*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  block[0] = length;
  auto* units = reinterpret_cast<TcChar*>(block + 1);
  if (text != nullptr && length > 0) {
    std::memcpy(units, text, length * sizeof(TcChar));
  } else {
    // A null |text| with a length gives a zeroed string of that length for the caller to fill.
    std::memset(units, 0, length * sizeof(TcChar));
  }
  units[length] = 0;
  return units;
}

TcBstr TcSysAllocString(const TcChar* text) {
  if (text == nullptr) return nullptr;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  // Stops at the first zero unit; text with zeros inside needs TcSysAllocStringLen.
  return TcSysAllocStringLen(text, length);
}

uint32_t TcSysStringLen(const TcBstr text) {
  return text == nullptr ? 0 : *Header(text);
}

void TcSysFreeString(TcBstr text) {
  // malloc returned the header's address, so that is what free must get.
  if (text != nullptr) std::free(Header(text));
}

}  // extern "C"
