#include "python/src/output_files.h"

#include <stdexcept>

#include "services/files/staged_output.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"

namespace vaqdf {

std::vector<std::string> OutputFormatNames() { return {"dif", "csv"}; }

OutputFormat ParseOutputFormat(const std::string& name) {
  if (name == "dif") return OutputFormat::kDif;
  if (name == "csv") return OutputFormat::kCsv;
  throw std::invalid_argument("unknown output format " + name);
}

void WriteOutputFile(const std::string& path, const std::string& out, OutputFormat format) {
  vaq::FileSource source(path);
  // Abandoned (the earlier file kept) unless the translation completes.
  vaq::StagedOutput output(out);
  switch (format) {
    case OutputFormat::kDif: {
      // The 1Ah byte and the filler of the last 128-byte block, as the
      // translator's output file gets them when it is closed.
      vaq::DifWriter dif(output, vaq::DifOptions{.end_of_file_block = true});
      vaq::Translate(source, dif);
      break;
    }
    case OutputFormat::kCsv: {
      // Texts as the batch tool writes them: the data file's bytes.
      vaq::CsvWriter csv(output, vaq::CsvOptions{vaq::CsvText::kCp437});
      vaq::Translate(source, csv);
      break;
    }
    case OutputFormat::kXlsx:
      throw std::invalid_argument("XLSX output is not built in");
  }
  output.Commit();
}

}  // namespace vaqdf
