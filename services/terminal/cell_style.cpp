#include "services/terminal/cell_style.h"

namespace vaq {

ColorMode ChooseColorMode(bool has_colors, int colors, int pairs, bool no_color) {
  if (no_color || !has_colors) return ColorMode::kMonochrome;
  if (colors >= 16 && pairs >= 129) return ColorMode::kSixteen;
  if (colors >= 8 && pairs >= 64) return ColorMode::kEight;
  return ColorMode::kMonochrome;
}

int PcToAnsiColor(int pc_color) {
  // The PC numbers blue as 1 and red as 4; ANSI the other way round.
  static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kBase[pc_color & 7] + (pc_color & 8);
}

CellStyle StyleFor(std::uint8_t attribute, ColorMode mode) {
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  CellStyle style;
  style.blink = (attribute & 128) != 0;
  switch (mode) {
    case ColorMode::kSixteen:
      style.foreground = PcToAnsiColor(fg);
      style.background = PcToAnsiColor(bg);
      // Bold too, as with eight colours: the bright colours alone differ
      // too little from the normal ones on many terminals (xterm's 15 is
      // 255,255,255 against 229,229,229 for 7).
      style.bold = fg >= 8;
      style.hidden = fg == bg;
      break;
    case ColorMode::kEight:
      style.foreground = PcToAnsiColor(fg & 7);
      style.background = PcToAnsiColor(bg);
      style.bold = fg >= 8;
      style.hidden = !style.bold && (fg & 7) == bg;
      break;
    case ColorMode::kMonochrome:
      // A coloured background is a highlight (0 on 7 is the PC's reverse
      // video); a bright foreground shows in bold; black on black is blank.
      style.foreground = -1;
      style.background = -1;
      style.reverse = bg != 0;
      style.bold = fg >= 8;
      style.hidden = fg == bg;
      break;
  }
  if (style.hidden && mode != ColorMode::kMonochrome) {
    // Only the background shows: draw a blank with a fixed foreground.
    style.foreground = style.background == 0 ? 7 : 0;
    style.bold = false;
  }
  if (style.hidden) style.blink = false;
  return style;
}

}  // namespace vaq
