// The directory page's grid: drawing the cells and moving the highlight with
// the keys until Enter, PgUp or Esc hands control back to the main flow.
#pragma once

#include <string_view>

#include "services/console/console.h"
#include "services/text/text.h"
#include "services/tunes/tune_player.h"
#include "translator/chooser/name_table.h"
#include "translator/frame/frame.h"

namespace vaq {

// The click played when a page waits for keys.
inline constexpr std::string_view kClickTune = "MBO3G32";

// What the grid works with: the screen, the frame's key reader, the tunes and
// the names.
struct Chooser {
  Console& console;
  Frame& frame;
  TunePlayer& player;
  ChooserState& state;
};

// One cell: a blank, the name, a blank; in 0 on 7 when highlighted.
void DrawCell(Chooser& chooser, int index, bool highlighted);

// Every cell from 0 to LastIndex, SelectedIndex highlighted; then discards
// waiting keys, plays the click and runs the key loop. Returns its result.
KeyCommand DrawGrid(Chooser& chooser);

// Moves the highlight until Enter (1), PgUp (-3) or Esc (-8), which it
// returns (a KeyCommand). On Esc the highlighted cell has been drawn as a normal one.
KeyCommand DirectoryKeyLoop(Chooser& chooser);

// After the quit confirmation: the highlight drawn again, the click, and the
// key loop again (no redraw, no keys discarded). Returns the loop's result.
KeyCommand ResumeDirectory(Chooser& chooser);

}  // namespace vaq
