// Texts for the terminal and for JSON: the library's system code page to
// UTF-8, UTF-8 to the terminal's encoding, control characters made visible,
// display widths for aligning table columns.
#ifndef WENDLE_TOOLS_WENDLE_TERMINAL_TEXT_H_
#define WENDLE_TOOLS_WENDLE_TERMINAL_TEXT_H_

#include <string>

namespace wendle_tool {

// |text| from the system code page (WENDLE_CODEPAGE, default CP936) to UTF-8;
// bytes that do not decode become "?".
std::string CodePageToUtf8(const std::string& text);

// |text| (UTF-8) in the terminal's encoding; characters it lacks become "?".
std::string Utf8ToTerminal(const std::string& text);

// A text of the library (system code page) for the terminal, control
// characters escaped.
std::string ToTerminal(const std::string& text);

// Whether |text| is well-formed UTF-8 (plain ASCII included).
bool IsUtf8(const std::string& text);

// |text| (UTF-8) with C0 and C1 control characters and DEL written as
// visible escapes ("\n", "\t", "\x1b", "\u009b"), backslashes doubled, so
// that a text cannot move the cursor or end a table row.
std::string EscapeControls(const std::string& text);

// |text| (UTF-8) as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// Columns |text| (in the terminal's encoding) takes on screen.
int DisplayWidth(const std::string& text);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_TERMINAL_TEXT_H_
