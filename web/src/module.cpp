// The engine core for JavaScript: conversions, metadata and table rows of a
// data file held in memory, with the batch tool's output names, JSON and
// messages. Outputs and progress go to functions of the JavaScript module
// (vaqdf-worker.js) as they are produced, so no output is held whole here.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "services/errors/errors.h"
#include "services/files/byte_sink.h"
#include "services/numbers/shortest_text.h"
#include "services/text/cp437.h"
#include "translator/batch/batch_info.h"
#include "translator/batch/batch_names.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

// clang-format off
EM_JS(void, vaq_js_output, (const char* bytes, std::size_t size), {
  Module.vaqOutput(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, vaq_js_progress, (double read, double total), {
  Module.vaqProgress(read, total);
});
// clang-format on

namespace {

// What the last call left for JavaScript to take: a JSON text, a file name,
// or the message of a failure (with its error number, or 0).
std::string result_text;
int result_number = 0;

enum Format { kDif = 0, kCsv = 1, kXlsx = 2 };

// A request this build cannot serve.
struct Unavailable {
  std::string message;
};

class JsSink final : public vaq::ByteSink {
 public:
  void Write(std::string_view bytes) override {
    if (!bytes.empty()) vaq_js_output(bytes.data(), bytes.size());
  }
};

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

vaq::Text BaseName(std::string_view path) { return vaq::BatchBaseName(FileName(path)); }

vaq::OutputFormat OutputFormatOf(int format) {
  switch (format) {
    case kCsv:
      return vaq::OutputFormat::kCsv;
    case kXlsx:
      return vaq::OutputFormat::kXlsx;
    default:
      return vaq::OutputFormat::kDif;
  }
}

// Runs step; a failure leaves its message (as the batch tool words it after
// the file name) and number, and gives 1.
template <class Step>
int Run(std::string_view path, Step&& step) {
  result_text.clear();
  result_number = 0;
  try {
    step();
    return 0;
  } catch (const vaq::DataFileRefusal& refusal) {
    result_text = vaq::RefusalMessage(refusal, BaseName(path));
  } catch (const vaq::NumberedError& error) {
    result_number = error.Number();
    result_text = vaq::TranslationErrorMessage(error.Number(), "C");
  } catch (const Unavailable& unavailable) {
    result_text = unavailable.message;
  } catch (const std::bad_alloc&) {
    result_number = 7;
    result_text = vaq::TranslationErrorMessage(7, "C");
  }
  return 1;
}

vaq::TranslateOptions ProgressOptions() {
  vaq::TranslateOptions options;
  options.progress = [](long read, long total) {
    vaq_js_progress(static_cast<double>(read), static_cast<double>(total));
  };
  return options;
}

const char* KindName(vaq::CellKind kind) {
  switch (kind) {
    case vaq::CellKind::kHeading:
      return "heading";
    case vaq::CellKind::kNumber:
      return "number";
    case vaq::CellKind::kLayerName:
      return "layer";
    case vaq::CellKind::kMarker:
      return "marker";
    case vaq::CellKind::kStandIn:
      return "standin";
    case vaq::CellKind::kEmpty:
      break;
  }
  return "empty";
}

void AppendCells(std::string& out, std::span<const vaq::TableCell> cells) {
  out += '[';
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const vaq::TableCell& cell = cells[i];
    if (i > 0) out += ',';
    out += "{\"kind\":\"";
    out += KindName(cell.kind);
    out += "\",\"text\":";
    out += vaq::JsonString(vaq::Cp437ToUtf8(cell.text));
    if (cell.kind == vaq::CellKind::kNumber || cell.kind == vaq::CellKind::kLayerName) {
      out += ",\"value\":";
      out += vaq::ShortestNumberText(cell.value);
    }
    out += '}';
  }
  out += ']';
}

const char* RoleName(vaq::ColumnRole role) {
  switch (role) {
    case vaq::ColumnRole::kOutputMarker:
      return "marker";
    case vaq::ColumnRole::kOutputValue:
      return "output";
    case vaq::ColumnRole::kInput:
      break;
  }
  return "input";
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void* vaq_alloc(std::size_t size) {
  return ::operator new(size, std::nothrow);
}
EMSCRIPTEN_KEEPALIVE void vaq_free(void* pointer) { ::operator delete(pointer); }
EMSCRIPTEN_KEEPALIVE const char* vaq_result_text() { return result_text.c_str(); }
EMSCRIPTEN_KEEPALIVE int vaq_result_number() { return result_number; }

// The name dftodif gives the output of path ("SAMPLE.DIF"); 1 when it can
// make none, with its message.
EMSCRIPTEN_KEEPALIVE int vaq_output_name(const char* path, int format) {
  result_number = 0;
  const vaq::Text base = BaseName(path);
  if (base.empty()) {
    result_text = "no output file name can be made from this name";
    return 1;
  }
  result_text = base + vaq::OutputExtension(OutputFormatOf(format));
  return 0;
}

// DIF or CSV (cp437: texts as their code page 437 bytes) of the data file in
// bytes; the output goes to Module.vaqOutput.
EMSCRIPTEN_KEEPALIVE int vaq_convert(const char* bytes, std::size_t size, const char* path,
                                     int format, int cp437) {
  return Run(path, [&] {
    vaq::MemorySource source(std::string_view(bytes, size));
    JsSink sink;
    const vaq::TranslateOptions options = ProgressOptions();
    if (format == kCsv) {
      vaq::CsvWriter writer(sink,
                            {.text = cp437 != 0 ? vaq::CsvText::kCp437 : vaq::CsvText::kUtf8});
      vaq::Translate(source, writer, options);
    } else if (format == kXlsx) {
      throw Unavailable{"workbooks cannot be written by this build"};
    } else {
      vaq::DifWriter writer(sink, {.end_of_file_block = true});
      vaq::Translate(source, writer, options);
    }
  });
}

// dftodif --info --json of the data file, as if it was named path.
EMSCRIPTEN_KEEPALIVE int vaq_metadata(const char* bytes, std::size_t size, const char* path) {
  return Run(path, [&] {
    vaq::MemorySource source(std::string_view(bytes, size));
    const vaq::Metadata metadata = vaq::ReadMetadata(source);
    result_text = vaq::InfoJson(path, metadata);
  });
}

// Rows offset to offset + limit of the table as JSON: {"rows", "columns",
// "roles", "offset", "headings": [3 rows], "data": [rows]}, each cell
// {"kind", "text"[, "value"]}. A damaged row ends the data early; its
// refusal is given as "error" beside the rows read.
EMSCRIPTEN_KEEPALIVE int vaq_table(const char* bytes, std::size_t size, const char* path,
                                   double offset, double limit) {
  return Run(path, [&] {
    vaq::MemorySource source(std::string_view(bytes, size));
    long rows = 0;
    std::string error;
    try {
      rows = vaq::ReadMetadata(source).rows;
    } catch (const vaq::DataFileRefusal& refusal) {
      // Rows up to the damage are still shown; the header itself must read.
      error = vaq::RefusalMessage(refusal, BaseName(path));
      rows = -1;
    }
    vaq::TableReader reader(source);
    const vaq::Metadata& metadata = reader.metadata();
    std::string out = "{\"columns\":" + std::to_string(metadata.column_count) + ",\"roles\":[";
    for (std::size_t i = 0; i < metadata.column_role.size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      out += RoleName(metadata.column_role[i]);
      out += '"';
    }
    out += "],\"headings\":[";
    vaq::RowKind kind;
    std::span<const vaq::TableCell> cells;
    for (int i = 0; i < 3 && reader.Next(kind, cells); ++i) {
      if (i > 0) out += ',';
      AppendCells(out, cells);
    }
    const long first = offset > 0 ? static_cast<long>(offset) : 0;
    const long count = limit > 0 ? static_cast<long>(limit) : 0;
    out += "],\"offset\":" + std::to_string(first) + ",\"data\":[";
    long read = 0;
    try {
      if (rows < 0 || first < rows) {
        reader.Seek(first);
        while (read < count && reader.Next(kind, cells)) {
          if (read > 0) out += ',';
          AppendCells(out, cells);
          ++read;
        }
      }
    } catch (const vaq::DataFileRefusal& refusal) {
      error = vaq::RefusalMessage(refusal, BaseName(path));
    }
    if (rows < 0) rows = first + read;
    out += "],\"rows\":" + std::to_string(rows);
    if (!error.empty()) out += ",\"error\":" + vaq::JsonString(error);
    result_text = out + "}";
  });
}

}  // extern "C"
