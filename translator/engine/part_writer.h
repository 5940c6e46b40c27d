// A writer whose data rows can be rendered in parts by other writers of its
// kind, each into its own buffer, the parts going to one byte sink in the
// table's order (parallel_translation.h).
//
// The writer of the whole table gets Begin and the heading rows, then Flush;
// each part writer gets BeginPart, data rows and Flush; the writer of the
// whole table then gets AddPartBytes with the bytes of every part, and End.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/engine/table_cells.h"

namespace vaq {

class PartWriter : public CellSink {
 public:
  // A part writer's buffer: a part's bytes are handed over in one block.
  static constexpr std::size_t kPartCapacity = 1024 * 1024;

  // Readies a writer for data rows only: no Begin, no End.
  virtual void BeginPart() = 0;
  // Hands what is buffered to the sink.
  virtual void Flush() = 0;
  // Counts bytes that other writers put into the same sink, for what End
  // writes after them.
  virtual void AddPartBytes(std::uint64_t n) = 0;
};

}  // namespace vaq
