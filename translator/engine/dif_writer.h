// The DIF text of a translated table, byte for byte as the translator writes
// it: the header, one tuple per row (quoted text cells, plain stand-ins,
// numeric cells "0,<number text> " and "V"), and the end of data after an
// empty last tuple. Lines end with CR LF.
//
// The text is built in a buffer of its own and handed to the byte sink in
// large blocks. A DiskFile output file ends its text as a DOS text file
// (dos_text_end.h) when it is closed; for any other sink (a staged file,
// standard output, memory) the writer ends it so itself when
// options.end_of_file_block is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "services/files/byte_sink.h"
#include "translator/engine/part_writer.h"
#include "translator/engine/table_cells.h"

namespace vaq {

struct DifOptions {
  bool end_of_file_block = false;  // End appends DosTextEnd: 1Ah and zeros to a whole block
};

class DifWriter final : public PartWriter {
 public:
  explicit DifWriter(ByteSink& out, DifOptions options = {});
  ~DifWriter() override;

  // Number cells are formatted here, straight into the buffer.
  bool WantsNumberText() const override { return false; }
  // Begin comes first: it sets up the buffer.
  void Begin(const Metadata& metadata) override;
  void Row(RowKind kind, std::span<const TableCell> cells) override;
  // The end of data; everything goes to the sink.
  void End() override;

  // Bytes produced so far (handed over or still buffered).
  std::uint64_t Size() const { return handed_ + used_; }

  // Data rows in parts (part_writer.h): the parts' bytes count towards the
  // end-of-file block.
  void BeginPart() override;
  void Flush() override { Hand(); }
  void AddPartBytes(std::uint64_t n) override { handed_ += n; }

 private:
  // The buffer grows from kFirstCapacity to kCapacity as the text grows. A
  // DiskFile output or a TextOutput takes a block of 64 KiB or more without
  // copying it, so every block but the last is at least that large.
  static constexpr std::size_t kFirstCapacity = 64 * 1024;
  static constexpr std::size_t kCapacity = 256 * 1024;
  static constexpr std::size_t kCellRoom = 32;  // a cell's lines without its text

  void Append(std::string_view bytes);
  void Room(std::size_t n) {
    if (used_ + n > capacity_) Hand();
  }
  void Hand();
  void NumberLine(double value, std::string_view tail);

  ByteSink& out_;
  DifOptions options_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = kFirstCapacity;
  std::size_t used_ = 0;
  std::uint64_t handed_ = 0;
};

}  // namespace vaq
