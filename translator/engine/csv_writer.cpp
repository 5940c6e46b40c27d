#include "translator/engine/csv_writer.h"

#include "services/numbers/numbers.h"

namespace vaq {

void CsvWriter::StartTuple() {
  if (row_open_) file_.Write("\r\n");
  row_open_ = true;
  cells_ = 0;
}

void CsvWriter::Separate() {
  if (cells_++ > 0) file_.Write(",");
}

void CsvWriter::TextCell(std::string_view text) {
  Separate();
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    file_.Write(text);
    return;
  }
  file_.Write("\"");
  for (;;) {
    const std::size_t quote = text.find('"');
    if (quote == std::string_view::npos) break;
    file_.Write(text.substr(0, quote + 1));
    file_.Write("\"");
    text.remove_prefix(quote + 1);
  }
  file_.Write(text);
  file_.Write("\"");
}

void CsvWriter::Number(double single_value) {
  Separate();
  char text[32];
  const std::size_t n = NumberTextTo(text, single_value);
  std::string_view digits(text, n);
  if (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  file_.Write(digits);
}

void CsvWriter::EndOfData() {
  // The last tuple is empty: it ends the table without a line of its own.
  if (row_open_ && cells_ > 0) file_.Write("\r\n");
  row_open_ = false;
}

}  // namespace vaq
