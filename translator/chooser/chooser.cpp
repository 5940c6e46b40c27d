/*
 * Draws the name grid and lets keys move its highlight. DrawGrid and ResumeDirectory both end in
 * DirectoryKeyLoop, which asks MoveTarget where a key leads and returns the command that ends the
 * loop. SelectedIndex ties them together, so the index and the cell shown in reverse colors must
 * change together.
 */
#include "translator/chooser/chooser.h"

#include <optional>

#include "translator/chooser/grid.h"

namespace vaq {
namespace {

const Text kEnterOnly(1, '\r');

void MoveHighlight(Chooser& chooser, int target) {
  // The old cell is redrawn before SelectedIndex changes, while the index still says which one it
  // is.
  DrawCell(chooser, chooser.state.SelectedIndex, false);
  chooser.state.SelectedIndex = target;
  DrawCell(chooser, target, true);
}

}  // namespace

void DrawCell(Chooser& chooser, int index, bool highlighted) {
  Console& console = chooser.console;
  console.Locate(CellRow(index), CellColumn(index));
  if (highlighted) console.SetColors(0, 7);
  Text cell = " ";
  // The cut to 8 characters keeps the cell at 10 columns even for an unused slot's 12 blanks.
  cell += chooser.state.NameTable[static_cast<std::size_t>(index)].substr(0, 8);
  cell += ' ';
  console.PrintText(cell);
  console.SetColors(7, 0);
}

KeyCommand DrawGrid(Chooser& chooser) {
  for (int i = 0; i <= chooser.state.LastIndex; ++i) {
    DrawCell(chooser, i, i == chooser.state.SelectedIndex);
  }
  chooser.frame.FlushKeys();
  chooser.player.PlayTune(kClickTune);
  return DirectoryKeyLoop(chooser);
}

KeyCommand DirectoryKeyLoop(Chooser& chooser) {
  for (;;) {
    KeyCommand command = chooser.frame.ReadKeyCommand(kEnterOnly);
    switch (command) {
      case 1:  // Enter
      case kCommandPgUp:
        return command;
      case kCommandEsc:
        DrawCell(chooser, chooser.state.SelectedIndex, false);
        return command;
      default:
        if (std::optional<int> target =
                MoveTarget(command, chooser.state.SelectedIndex, chooser.state.LastIndex)) {
          MoveHighlight(chooser, *target);
        }
        break;
    }
  }
}

// Esc left the cell drawn as normal, hence the redraw.
KeyCommand ResumeDirectory(Chooser& chooser) {
  DrawCell(chooser, chooser.state.SelectedIndex, true);
  chooser.player.PlayTune(kClickTune);
  return DirectoryKeyLoop(chooser);
}

}  // namespace vaq
