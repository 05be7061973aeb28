// Text helpers of the software certificate component, one implementation for
// both platforms: UTF-16 <-> UTF-8, plain text, base64 and hex, and the rule
// for names that become path components.
#ifndef TARVEL_SOFTKEY_TEXT_H_
#define TARVEL_SOFTKEY_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::softkey {

// UTF-16 units -> UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint16_t* units, size_t count);

// UTF-8 -> UTF-16 units. Invalid or overlong sequences become U+FFFD, one
// per offending byte.
std::u16string Utf8ToUtf16(std::string_view text);

// True when |text| is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// True when |bytes| is non-empty, well-formed UTF-8 and holds no control
// character (below U+0020, or U+007F): an extension's content shown as it
// stands.
bool IsPlainText(std::string_view bytes);

// Standard base64 (RFC 4648 alphabet, with padding), one line.
std::string Base64Encode(std::string_view bytes);

// Decodes standard base64. ASCII white space anywhere is ignored, padding
// may be left out. Gives false (|bytes| unspecified) for any other character,
// a misplaced "=" or a length that no encoding has.
bool Base64Decode(std::string_view text, std::string* bytes);

std::string HexLower(std::string_view bytes);

// A device or certificate name that may become one path component of the
// key store and one piece of a certificate identifier: 1 to 128 bytes, not
// starting with ".", and none of "/", "\", "|", "&" or control characters.
bool IsSafeName(std::string_view name);

}  // namespace tarvel::softkey

#endif  // TARVEL_SOFTKEY_TEXT_H_
