// The workbook of a large data file with its rows rendered to sheet XML on
// several threads: the same workbook as Translate into the XlsxWriter alone.
#pragma once

#include "translator/engine/parallel_translation.h"
#include "translator/engine/xlsx_writer.h"

namespace vaq {

// Reads the header and the headings through the first source open gives,
// then runs of data rows through one source per worker thread; the writer
// takes the runs in the table's order (on the calling thread, which feeds
// its deflater). threads 1, or a small file, translates on the calling
// thread. Failures as Translate raises them, after the workers have stopped.
Metadata TranslateXlsx(const SourceOpener& open, XlsxWriter& writer, int threads,
                       const TranslateOptions& options = {});

}  // namespace vaq
