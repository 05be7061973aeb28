// Texts for the terminal: the library's system code page to the terminal's
// encoding, and display widths for aligning table columns.
#ifndef WENDLE_TOOLS_WENDLE_TEXT_H_
#define WENDLE_TOOLS_WENDLE_TEXT_H_

#include <string>

namespace wendle_tool {

// |text| from the system code page (WENDLE_CODEPAGE, default CP936) to the
// terminal's encoding; characters it lacks become "?".
std::string ToTerminal(const std::string& text);

// Columns |text| (in the terminal's encoding) takes on screen.
int DisplayWidth(const std::string& text);

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_TEXT_H_
