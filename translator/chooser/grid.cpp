/*
 * Turns a move key into the index the highlight goes to; a move that would leave the grid or
 * change nothing gives nullopt, so the caller redraws nothing.
 */
#include "translator/chooser/grid.h"

#include "translator/frame/frame.h"

namespace vaq {

std::optional<int> MoveTarget(int command, int selected, int last) {
  const int s = selected;
  const int columns = kGridColumns;
  switch (command) {
    case kCommandDown:
      if (s + columns <= last) return s + columns;
      break;
    case kCommandUp:
      if (s - columns >= 0) return s - columns;
      break;
    case kCommandHome:
      if (s > 0) return 0;
      break;
    case kCommandEnd:
      if (last > s) return last;
      break;
    case kCommandLeft:  // never leaves the row
      if (s % columns > 0) return s - 1;
      break;
    case kCommandRight:  // never leaves the row nor passes the last name
      // With six columns, index 5 is refused because (5 + 1) % 6 is 0.
      if ((s + 1) % columns > 0 && s < last) return s + 1;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace vaq
