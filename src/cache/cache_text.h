// Texts of the cache file as TinyXML gives them back when the file is read.
#ifndef WENDLE_CACHE_CACHE_TEXT_H_
#define WENDLE_CACHE_CACHE_TEXT_H_

#include <tinyxml.h>

#include <memory>
#include <string>

namespace wendle {

// Whether |value|, printed as a plain text node of the cache file and read
// back as the file is read (UTF-8, white space condensed), comes back with
// the same bytes. It does not when blanks stand at its ends or two together
// (they are trimmed and condensed), when it is white space alone (dropped),
// when it starts with U+FEFF (skipped as a byte-order mark), or when it
// holds a zero byte or bytes that are not UTF-8. The
// answer is TinyXML's own: the text is printed and parsed again.
bool PlainTextRoundTrips(const std::string& value);

// A text node holding |value| that gives |value| back when the cache file
// is read: a plain text when it round-trips as one (the form every reader of
// the file expects of such a text), otherwise a CDATA section, whose
// content TinyXML keeps byte for byte. A text that holds "]]>", a CR (turned
// into LF when the file is read) or a zero byte cannot be a CDATA section
// and stays a plain text.
std::unique_ptr<TiXmlText> NewCacheText(const std::string& value);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_TEXT_H_
