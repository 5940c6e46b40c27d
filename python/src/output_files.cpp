#include "python/src/output_files.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "python/src/failures.h"
#include "services/errors/errors.h"
#include "services/files/staged_output.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/xlsx_writer.h"

namespace vaqdf {

std::vector<std::string> OutputFormatNames() { return {"dif", "csv", "xlsx"}; }

OutputFormat ParseOutputFormat(const std::string& name) {
  if (name == "dif") return OutputFormat::kDif;
  if (name == "csv") return OutputFormat::kCsv;
  if (name == "xlsx") return OutputFormat::kXlsx;
  throw std::invalid_argument("format must be dif, csv or xlsx, not " + name);
}

CsvEncoding ParseCsvEncoding(const std::string& name) {
  if (name == "utf-8") return CsvEncoding::kUtf8;
  if (name == "cp437") return CsvEncoding::kCp437;
  throw std::invalid_argument("encoding must be utf-8 or cp437, not " + name);
}

CsvHeaderRows ParseCsvHeader(const std::string& name) {
  if (name == "three") return CsvHeaderRows::kThree;
  if (name == "single") return CsvHeaderRows::kSingle;
  throw std::invalid_argument("header must be three or single, not " + name);
}

// As the batch tool writes each format (translator/batch/batch_job.cpp).
void WriteOutputFile(const std::string& path, const std::string& out, OutputFormat format,
                     CsvEncoding encoding, CsvHeaderRows header) {
  vaq::FileSource source(path);
  // Abandoned (the earlier file kept) unless the translation completes.
  std::optional<vaq::StagedOutput> staged;
  try {
    staged.emplace(out);
  } catch (const vaq::NumberedError& error) {
    throw OutputFileError{error.Number(), out};
  }
  vaq::StagedOutput& output = *staged;
  switch (format) {
    case OutputFormat::kDif: {
      // The 1Ah byte and the filler of the last 128-byte block, as the
      // translator's output file gets them when it is closed.
      vaq::DifWriter dif(output, vaq::DifOptions{.end_of_file_block = true});
      vaq::Translate(source, dif);
      break;
    }
    case OutputFormat::kCsv: {
      const auto text =
          encoding == CsvEncoding::kCp437 ? vaq::CsvText::kCp437 : vaq::CsvText::kUtf8;
      const auto rows =
          header == CsvHeaderRows::kSingle ? vaq::CsvHeader::kSingle : vaq::CsvHeader::kThree;
      vaq::CsvWriter csv(output, vaq::CsvOptions{.text = text, .header = rows});
      vaq::Translate(source, csv);
      break;
    }
    case OutputFormat::kXlsx: {
      // libxlsxwriter writes the workbook over the staged temporary, keeping
      // its row data beside the output (the same file system).
      vaq::XlsxOptions options;
      options.scratch_folder = std::filesystem::path(out).parent_path();
      if (options.scratch_folder.empty()) options.scratch_folder = ".";
      vaq::XlsxWriter xlsx(output.TemporaryPath(), options);
      vaq::Translate(source, xlsx);
      break;
    }
  }
  output.Commit();
}

}  // namespace vaqdf
