#include "services/terminal/screen_dump.h"

#include <algorithm>

#include "services/terminal/ascii_glyphs.h"
#include "services/text/cp437.h"

namespace vaq {
namespace {

bool BlankGlyph(char32_t c) { return c == U' ' || c == U'\u00A0'; }

// Nothing shows in this cell on a terminal whose background is black.
bool Empty(const Cell& cell, ColorMode mode) {
  const CellStyle style = StyleFor(cell.attribute, mode);
  if (!BlankGlyph(GlyphFor(cell.code, style, true))) return false;
  if (style.reverse) return false;
  return mode == ColorMode::kMonochrome || style.background == 0;
}

// The same sequences show both styles.
bool SameLook(const CellStyle& a, const CellStyle& b) {
  return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold &&
         a.blink == b.blink && a.reverse == b.reverse;
}

void AppendStyle(std::string& out, const CellStyle& style, ColorMode mode,
                 const TerminalStrings& strings) {
  out += strings.reset;
  if (style.bold) out += strings.bold;
  if (style.blink) out += strings.blink;
  if (style.reverse) out += strings.reverse;
  if (mode != ColorMode::kMonochrome) {
    out += strings.foreground[static_cast<std::size_t>(style.foreground & 15)];
    out += strings.background[static_cast<std::size_t>(style.background & 7)];
  }
}

}  // namespace

char32_t GlyphFor(std::uint8_t code, const CellStyle& style, bool unicode) {
  if (style.hidden) return U' ';
  return unicode ? Cp437ToUnicode(code) : static_cast<char32_t>(Cp437ToAscii(code));
}

std::string DumpScreen(const CellGrid& cells, int cursor_row, int width, ColorMode mode,
                       bool unicode, const TerminalStrings& strings) {
  const int columns = std::clamp(width, 0, kColumns);
  int last_row = std::clamp(cursor_row - 1, 0, kRows);
  for (int r = kRows; r > last_row; --r) {
    const auto& row = cells[static_cast<std::size_t>(r - 1)];
    if (std::any_of(row.begin(), row.end(), [&](const Cell& c) { return !Empty(c, mode); })) {
      last_row = r;
      break;
    }
  }
  // With colours every row is written whole, blanks in their own colours, so
  // the screen stands as one block whatever the terminal's own background;
  // without, the terminal's colours show anyway and trailing blanks are cut.
  const bool whole_rows = mode != ColorMode::kMonochrome;
  std::string out;
  for (int r = 1; r <= last_row; ++r) {
    const auto& row = cells[static_cast<std::size_t>(r - 1)];
    int last = columns;
    if (!whole_rows) {
      while (last > 0 && Empty(row[static_cast<std::size_t>(last - 1)], mode)) --last;
    }
    bool styled = false;
    CellStyle current;
    for (int c = 1; c <= last; ++c) {
      const Cell& cell = row[static_cast<std::size_t>(c - 1)];
      const CellStyle style = StyleFor(cell.attribute, mode);
      if (!styled || !SameLook(style, current)) {
        AppendStyle(out, style, mode, strings);
        current = style;
        styled = true;
      }
      AppendUtf8(out, GlyphFor(cell.code, style, unicode));
    }
    // Attributes off before the line ends, so a terminal that fills new lines
    // with the current background does not paint the prompt's line.
    if (styled) out += strings.reset;
    out += "\r\n";
  }
  return out;
}

}  // namespace vaq
