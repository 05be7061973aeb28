// SOF_GetCertInfoByOid's texts: the extension's content (its OCTET STRING)
// becomes text by the Linux component's rules, with DER read here.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto_win32.h"
#include "text.h"

namespace tarvel::softkey {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct LocalFree {
  void operator()(void* p) const { ::LocalFree(p); }
};

struct DerElement {
  unsigned char tag = 0;
  std::string_view contents;
};

// |der| as exactly one DER element with a definite length.
bool ReadWholeElement(std::string_view der, DerElement* element) {
  if (der.size() < 2) return false;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(der[i]); };
  if ((byte(0) & 0x1F) == 0x1F) return false;  // multi-byte tags: not a value we read
  size_t length = byte(1);
  size_t header = 2;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    if (count == 0 || count > 4 || der.size() < 2 + count) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | byte(2 + i);
    header += count;
  }
  if (der.size() - header != length) return false;
  element->tag = byte(0);
  element->contents = der.substr(header);
  return true;
}

void AppendUtf8(std::string* out, uint32_t cp) {
  char16_t units[2];
  size_t count = 0;
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    units[count++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    units[count++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    units[count++] = static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp);
  }
  *out += Utf16ToUtf8(reinterpret_cast<const uint16_t*>(units), count);
}

// A DER string's text as UTF-8; nullopt when |tag| is not a string type.
std::optional<std::string> StringText(unsigned char tag, std::string_view bytes) {
  std::string out;
  switch (tag) {
    case 0x0C:  // UTF8String
      if (!IsValidUtf8(bytes)) return std::string();
      return std::string(bytes);
    case 0x12:  // NumericString
    case 0x13:  // PrintableString
    case 0x14:  // T61String
    case 0x16:  // IA5String
    case 0x1A:  // VisibleString
      for (unsigned char c : bytes) AppendUtf8(&out, c);  // one byte, one character
      return out;
    case 0x1E:  // BMPString, UCS-2 big-endian
      if (bytes.size() % 2 != 0) return std::string();
      for (size_t i = 0; i < bytes.size(); i += 2) {
        AppendUtf8(&out, (static_cast<unsigned char>(bytes[i]) << 8) |
                             static_cast<unsigned char>(bytes[i + 1]));
      }
      return out;
    case 0x1C:  // UniversalString, UCS-4 big-endian
      if (bytes.size() % 4 != 0) return std::string();
      for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t cp = 0;
        for (size_t k = 0; k < 4; ++k) cp = (cp << 8) | static_cast<unsigned char>(bytes[i + k]);
        AppendUtf8(&out, cp);
      }
      return out;
    default:
      return std::nullopt;
  }
}

// A two's complement big-endian integer in decimal.
std::optional<std::string> IntegerText(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::vector<unsigned char> magnitude(bytes.begin(), bytes.end());
  const bool negative = (magnitude[0] & 0x80) != 0;
  if (negative) {  // two's complement: invert and add one
    for (unsigned char& b : magnitude) b = static_cast<unsigned char>(~b);
    for (size_t i = magnitude.size(); i-- > 0;) {
      if (++magnitude[i] != 0) break;
    }
  }
  std::string digits;
  for (;;) {
    unsigned remainder = 0;
    bool nonzero = false;
    for (unsigned char& b : magnitude) {
      unsigned value = (remainder << 8) | b;
      b = static_cast<unsigned char>(value / 10);
      remainder = value % 10;
      nonzero = nonzero || b != 0;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    if (!nonzero) break;
  }
  if (negative && digits != "0") digits.insert(digits.begin(), '-');
  return digits;
}

std::optional<std::string> ObjectIdText(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::string out;
  uint64_t value = 0;
  bool first = true;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (value > (UINT64_MAX >> 7)) return std::nullopt;
    value = (value << 7) | (b & 0x7F);
    if (b & 0x80) {
      if (i + 1 == bytes.size()) return std::nullopt;
      continue;
    }
    if (first) {
      uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      out = std::to_string(top) + "." + std::to_string(value - 40 * top);
      first = false;
    } else {
      out += "." + std::to_string(value);
    }
    value = 0;
  }
  return out;
}

std::optional<std::string> DerValueText(std::string_view content) {
  DerElement element;
  if (!ReadWholeElement(content, &element)) return std::nullopt;
  if (auto text = StringText(element.tag, element.contents)) return text;
  switch (element.tag) {
    case 0x01:  // BOOLEAN
      if (element.contents.size() != 1) return std::nullopt;
      return std::string(element.contents[0] != 0 ? "TRUE" : "FALSE");
    case 0x02:  // INTEGER
      return IntegerText(element.contents);
    case 0x06:  // OBJECT IDENTIFIER
      return ObjectIdText(element.contents);
    default:
      return std::nullopt;
  }
}

// The printed forms of the commonest extensions of the certificates the
// component sees, as the Linux component prints them.
std::optional<std::string> PrintedExtension(const CERT_EXTENSION& extension) {
  std::string_view oid(extension.pszObjId);
  const BYTE* data = extension.Value.pbData;
  const DWORD size = extension.Value.cbData;
  if (oid == szOID_BASIC_CONSTRAINTS2) {
    CERT_BASIC_CONSTRAINTS2_INFO info{};
    DWORD info_size = sizeof info;
    if (!::CryptDecodeObjectEx(kEncoding, X509_BASIC_CONSTRAINTS2, data, size, 0, nullptr, &info,
                               &info_size)) {
      return std::nullopt;
    }
    std::string text = info.fCA ? "CA:TRUE" : "CA:FALSE";
    if (info.fPathLenConstraint) text += ", pathlen:" + std::to_string(info.dwPathLenConstraint);
    return text;
  }
  if (oid == szOID_KEY_USAGE) {
    CRYPT_BIT_BLOB* bits = nullptr;
    DWORD bits_size = 0;
    if (!::CryptDecodeObjectEx(kEncoding, X509_KEY_USAGE, data, size, CRYPT_DECODE_ALLOC_FLAG,
                               nullptr, &bits, &bits_size)) {
      return std::nullopt;
    }
    std::unique_ptr<CRYPT_BIT_BLOB, LocalFree> owned(bits);
    static constexpr const char* kNames[] = {
        "Digital Signature", "Non Repudiation", "Key Encipherment", "Data Encipherment",
        "Key Agreement",     "Certificate Sign", "CRL Sign",        "Encipher Only",
        "Decipher Only"};
    std::string text;
    for (size_t bit = 0; bit < std::size(kNames); ++bit) {
      size_t byte = bit / 8;
      if (byte >= bits->cbData || (bits->pbData[byte] & (0x80 >> (bit % 8))) == 0) continue;
      if (!text.empty()) text += ", ";
      text += kNames[bit];
    }
    return text;
  }
  if (oid == szOID_SUBJECT_KEY_IDENTIFIER) {
    DerElement element;
    std::string_view der(reinterpret_cast<const char*>(data), size);
    if (!ReadWholeElement(der, &element) || element.tag != 0x04) return std::nullopt;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : element.contents) {
      if (!text.empty()) text += ':';
      text += kDigits[c >> 4];
      text += kDigits[c & 15];
    }
    return text;
  }
  return std::nullopt;
}

// Dotted object identifier text: two arcs at least, the first 0, 1 or 2.
bool IsDottedOid(std::string_view oid) {
  if (oid.size() < 3 || (oid[0] != '0' && oid[0] != '1' && oid[0] != '2') || oid[1] != '.') {
    return false;
  }
  bool digit_seen = false;
  for (size_t i = 2; i < oid.size(); ++i) {
    if (oid[i] == '.') {
      if (!digit_seen) return false;
      digit_seen = false;
    } else if (oid[i] >= '0' && oid[i] <= '9') {
      digit_seen = true;
    } else {
      return false;
    }
  }
  return digit_seen;
}

}  // namespace

std::optional<std::string> ExtensionText(PCCERT_CONTEXT cert, std::string_view oid) {
  if (!IsDottedOid(oid)) return std::nullopt;
  std::string oid_text(oid);
  const CERT_INFO* info = cert->pCertInfo;
  PCERT_EXTENSION extension =
      ::CertFindExtension(oid_text.c_str(), info->cExtension, info->rgExtension);
  if (extension == nullptr) return std::string();
  std::string_view content(reinterpret_cast<const char*>(extension->Value.pbData),
                           extension->Value.cbData);
  if (auto text = DerValueText(content)) return text;
  if (auto text = PrintedExtension(*extension)) return text;
  if (IsPlainText(content)) return std::string(content);
  return HexLower(content);
}

}  // namespace tarvel::softkey
