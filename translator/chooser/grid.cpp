#include "translator/chooser/grid.h"

namespace vaq {

std::optional<int> MoveTarget(int command, int selected, int last) {
  const int s = selected;
  const int columns = kGridColumns;
  switch (command) {
    case 0:  // Down
      if (s + columns <= last) return s + columns;
      break;
    case -1:  // Up
      if (s - columns >= 0) return s - columns;
      break;
    case -4:  // Home
      if (s > 0) return 0;
      break;
    case -5:  // End
      if (last > s) return last;
      break;
    case -6:  // Left: never leaves the row
      if (s % columns > 0) return s - 1;
      break;
    case -7:  // Right: never leaves the row nor passes the last name
      if ((s + 1) % columns > 0 && s < last) return s + 1;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace vaq
