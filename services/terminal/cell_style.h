// How a PC text attribute (foreground 0-15, background 0-7, blink) is shown
// on a terminal with 16 colours, 8 colours, or none (or NO_COLOR set).
#pragma once

#include <cstdint>

namespace vaq {

enum class ColorMode {
  kSixteen,     // 8 colours plus their bright forms (sent in bold too)
  kEight,       // bright foregrounds become the base colour in bold
  kMonochrome,  // no colour: normal, bold, reverse, blink
};

// Picks the mode for a terminal's colour and pair counts; NO_COLOR (set and
// not empty) forces monochrome.
ColorMode ChooseColorMode(bool has_colors, int colors, int pairs, bool no_color);

// Terminal colour numbers, ANSI order (0 black, 1 red, 2 green, 3 yellow,
// 4 blue, 5 magenta, 6 cyan, 7 white; 8-15 bright).
int PcToAnsiColor(int pc_color);

struct CellStyle {
  int foreground = 7;  // ANSI colour; unused in monochrome
  int background = 0;  // ANSI colour 0-7; unused in monochrome
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // The character cannot be seen (foreground equals background): a blank
  // shows the same, with fewer colour combinations to send.
  bool hidden = false;
  bool operator==(const CellStyle&) const = default;
};

CellStyle StyleFor(std::uint8_t attribute, ColorMode mode);

}  // namespace vaq
