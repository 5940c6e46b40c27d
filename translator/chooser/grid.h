// Where the chooser's cells lie, and where each key moves the highlight.
#pragma once

#include <optional>

namespace vaq {

// Six columns of 10-character cells (blank, 8-character name, blank).
inline constexpr int kGridColumns = 6;

inline int CellRow(int index) { return index / kGridColumns + 6; }
inline int CellColumn(int index) { return ((index % kGridColumns) * 74) / kGridColumns + 5; }

// The index the highlight moves to for a KeyCommand, with `selected` the
// highlighted index and `last` the last index; nullopt when the key does not
// move it (it is refused, or it is not a move key).
std::optional<int> MoveTarget(int command, int selected, int last);

}  // namespace vaq
