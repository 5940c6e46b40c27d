// Where the cells of a translated table go: the DIF writer, or the CSV
// writer of the batch tool. The translation calls these in table order.
#pragma once

#include <string_view>

namespace vaq {

class CellSink {
 public:
  virtual ~CellSink() = default;
  // The table's header, before the first tuple: the number of cells per tuple.
  virtual void Header(int column_count) = 0;
  virtual void StartTuple() = 0;
  virtual void QuotedText(std::string_view text) = 0;
  virtual void PlainText(std::string_view text) = 0;
  virtual void Number(double single_value) = 0;
  // The end of the data, after the start of the (empty) last tuple.
  virtual void EndOfData() = 0;
  // Hands everything still buffered to the file; the file stays open.
  virtual void Flush() = 0;
};

}  // namespace vaq
