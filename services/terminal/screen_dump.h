// The screen as a stream of plain text and SGR sequences, written to the
// terminal's normal screen when a program ends (or is killed) so the last
// screen stays readable above the shell prompt.
#pragma once

#include <array>
#include <string>

#include "services/console/screen_model.h"
#include "services/terminal/cell_style.h"

namespace vaq {

// The terminal's own sequences (from terminfo) used by the dump. Empty
// strings are left out.
struct TerminalStrings {
  std::string reset;  // all attributes off (sgr0)
  std::string bold;
  std::string blink;
  std::string reverse;
  std::array<std::string, 16> foreground;  // by ANSI colour number
  std::array<std::string, 8> background;
};

// The character shown for a cell's code: its Unicode glyph, or an ASCII
// stand-in; a hidden cell shows a blank.
char32_t GlyphFor(std::uint8_t code, const CellStyle& style, bool unicode);

// Rows 1 to the last one with something visible, and at least up to the row
// above `cursor_row`, each ending with CR LF, so the cursor ends on a new line
// below. With colours each row is written whole (`width` columns, at most 80),
// blank cells and blank rows included, in their colours (7 on 0 for blanks);
// in monochrome a row is cut after its last visible cell.
std::string DumpScreen(const CellGrid& cells, int cursor_row, int width, ColorMode mode,
                       bool unicode, const TerminalStrings& strings);

}  // namespace vaq
