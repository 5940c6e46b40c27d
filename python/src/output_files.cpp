/*
 * Turns the format, encoding and header names into the engine's enums, rejecting unknown ones, and
 * translates one data file into an output file. The source is wrapped so that a failed read can be
 * told from a failed write, and the output is staged until Commit.
 */
#include "python/src/output_files.h"

#include <optional>
#include <stdexcept>

#include "python/src/failures.h"
#include "services/errors/errors.h"
#include "services/files/staged_output.h"
#include "translator/engine/record_source.h"
#include "translator/engine/write_table.h"
#include "translator/engine/xlsx_writer.h"

namespace vaqdf {

std::vector<std::string> OutputFormatNames() {
  return {std::begin(vaq::kOutputFormatNames), std::end(vaq::kOutputFormatNames)};
}

vaq::OutputFormat ParseOutputFormat(const std::string& name) {
  if (const auto format = vaq::OutputFormatNamed(name)) return *format;
  throw std::invalid_argument("format must be dif, csv or xlsx, not " + name);
}

vaq::TextEncoding ParseTextEncoding(const std::string& name) {
  if (const auto encoding = vaq::TextEncodingNamed(name)) return *encoding;
  throw std::invalid_argument("encoding must be utf-8 or cp437, not " + name);
}

vaq::CsvHeader ParseCsvHeader(const std::string& name) {
  if (const auto header = vaq::CsvHeaderNamed(name)) return *header;
  throw std::invalid_argument("header must be three or single, not " + name);
}

void WriteOutputFile(const std::string& path, const std::string& out, vaq::OutputFormat format,
                     vaq::TextEncoding encoding, vaq::CsvHeader header) {
  vaq::FileSource file(path);
  std::atomic<bool> read_failed{false};
  vaq::WatchedSource source(file, read_failed);
  // Abandoned (the earlier file kept) unless the translation completes.
  std::optional<vaq::StagedOutput> staged;
  try {
    // Built inside the optional so that a failure here is reported as kCreate, while the object
    // outlives this try and can be dropped early below.
    staged.emplace(out);
  } catch (const vaq::NumberedError& error) {
    throw OutputFileError{error.Number(), out, errno, vaq::FailedStep::kCreate};
  }
  vaq::WriteOptions options;
  options.format = format;
  options.encoding = encoding;
  options.header = header;
  options.name = path;
  options.time = vaq::WorkbookTime(path);
  try {
    vaq::WriteTable(source, options, *staged);
    staged->Commit();
  } catch (const vaq::NumberedError& error) {
    // A failed read keeps its own error; otherwise the user would be told that the output path is
    // at fault.
    if (read_failed) throw;  // reading the data file
    // Copied before reset, because discarding the staged output may itself change errno.
    const int errno_value = errno;
    staged.reset();
    throw OutputFileError{error.Number(), out, errno_value, vaq::FailedStep::kWrite};
  }
}

}  // namespace vaqdf
