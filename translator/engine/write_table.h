// One call that writes the translated table of a data file in a chosen
// format to a byte sink: a staged output, standard output, or memory. The
// batch tool, the Python package, the web module and the benchmarks all
// write through it.
//
// DIF comes byte for byte as the translator writes it, ended as a DOS text
// file is (1Ah, then zeros to a whole 128-byte block). Failures are the
// engine's: DataFileRefusal for a file that cannot be translated, the
// numbered errors of the source and the sink.
#pragma once

#include <cstdint>
#include <string>

#include "services/files/byte_sink.h"
#include "translator/engine/deflater.h"
#include "translator/engine/parallel_translation.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_format.h"
#include "translator/engine/table_reader.h"

namespace vaq {

struct WriteOptions {
  OutputFormat format = OutputFormat::kDif;
  TextEncoding encoding = TextEncoding::kUtf8;  // of CSV texts (a workbook holds Unicode)
  CsvHeader header = CsvHeader::kThree;         // of CSV files
  // DIF and CSV: a large file is split across this many threads; each
  // worker reads through a source `reopen` opens (without it, one thread).
  int threads = 1;
  SourceOpener reopen;
  TranslateOptions translate;  // layer names, progress
  long sheet_rows = 1048576;   // XLSX: rows per sheet, headings included
  // XLSX: the data file's name (the data sheet is named after it; empty:
  // "Sheet1"), the workbook's time (seconds since 1970: WorkbookTime in
  // xlsx_writer.h), and its compression (nullptr: zlib, on `threads` threads).
  std::string name;
  std::int64_t time = 315532800;
  Deflater* deflater = nullptr;
};

struct WriteResult {
  Metadata metadata;  // rows: the data rows written
  int sheets = 1;     // XLSX: sheets the table takes
};

WriteResult WriteTable(RecordSource& source, const WriteOptions& options, ByteSink& out);

}  // namespace vaq
