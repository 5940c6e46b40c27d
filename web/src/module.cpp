// The engine core for JavaScript: conversions, metadata and table rows of a
// data file held in memory, with the batch tool's output names, JSON and
// messages. Outputs and progress go to functions of the JavaScript module
// (vaqdf-worker.js) as they are produced, so no output is held whole here.
#include <emscripten.h>

#include <cerrno>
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
#include "translator/batch/batch_messages.h"
#include "translator/batch/batch_names.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"
#include "translator/engine/write_table.h"
#include "web/src/js_deflater.h"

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

// A data file the diagnosis finds fatal, with its message.
struct Fatal {
  std::string message;
};

// A refused file's message as the batch tool words it: a file that is not
// valid says what the diagnosis found in it.
std::string RefusalText(const vaq::DataFileRefusal& refusal, const vaq::Metadata* diagnosed,
                        std::string_view path, std::string_view bytes) {
  std::string message = vaq::BatchRefusalMessage(refusal, path, BaseName(path));
  if (refusal.reason != vaq::DataFileRefusal::Reason::kNotValid) return message;
  if (diagnosed != nullptr) return message + vaq::RefusalDetail(*diagnosed, "--salvage writes");
  try {
    vaq::MemorySource source(bytes);
    message += vaq::RefusalDetail(vaq::Diagnose(source), "--salvage writes");
  } catch (const vaq::NumberedError&) {
    // The refusal stands as it is.
  }
  return message;
}

// Runs step over the data file in bytes; a failure leaves its message (as
// the batch tool words it after the file name) and number, and gives 1.
template <class Step>
int Run(std::string_view path, std::string_view bytes, Step&& step) {
  result_text.clear();
  result_number = 0;
  try {
    step();
    return 0;
  } catch (const vaq::DataFileRefusal& refusal) {
    result_text = RefusalText(refusal, nullptr, path, bytes);
  } catch (const vaq::NumberedError& error) {
    // In the system's terms, as dftodif words a failure while reading.
    result_number = error.Number();
    result_text =
        vaq::SystemTermsMessage(error.Number(), error.SystemError(), vaq::FailedStep::kRead, {});
  } catch (const Fatal& fatal) {
    result_text = fatal.message;
  } catch (const std::bad_alloc&) {
    result_number = 7;
    result_text = "cannot translate the data file: " + vaq::SystemReason(ENOMEM);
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

// The data file in bytes as dftodif writes it in format (cp437: CSV texts
// as their code page 437 bytes; time: a workbook's time, seconds since
// 1970); the output goes to Module.vaqOutput, and the result text is
// {"rows": data rows, "sheets": sheets of a workbook}.
EMSCRIPTEN_KEEPALIVE int vaq_convert(const char* bytes, std::size_t size, const char* path,
                                     int format, int cp437, double time) {
  return Run(path, {bytes, size}, [&] {
    vaq::MemorySource source(std::string_view(bytes, size));
    JsSink sink;
    vaq::JsDeflater deflater;
    vaq::WriteOptions options;
    options.format = OutputFormatOf(format);
    options.encoding = cp437 != 0 ? vaq::TextEncoding::kCp437 : vaq::TextEncoding::kUtf8;
    options.translate = ProgressOptions();
    options.name = FileName(path);
    options.time = static_cast<std::int64_t>(time);
    options.deflater = &deflater;
    const vaq::WriteResult written = vaq::WriteTable(source, options, sink);
    result_text = "{\"rows\":" + std::to_string(written.metadata.rows) +
                  ",\"sheets\":" + std::to_string(written.sheets) + "}";
  });
}

// dftodif --info --json of the data file, as if it was named path: its
// metadata and problems. A file the diagnosis finds fatal gives 1, with its
// message, and leaves its JSON ({"file", "error", "problems"}) for
// vaq_info_json.
std::string info_json;

EMSCRIPTEN_KEEPALIVE int vaq_metadata(const char* bytes, std::size_t size, const char* path) {
  info_json.clear();
  return Run(path, {bytes, size}, [&] {
    vaq::MemorySource source(std::string_view(bytes, size));
    const vaq::Metadata diagnosed = vaq::Diagnose(source);
    std::string failure;
    if (!vaq::IsSalvageable(diagnosed.problems)) {
      failure = RefusalText(*vaq::RefusalFor(diagnosed), &diagnosed, path, {});
    }
    info_json = failure.empty() ? vaq::InfoJson(path, diagnosed)
                                : vaq::InfoJsonError(path, failure, &diagnosed.problems);
    if (!failure.empty()) throw Fatal{failure};
    result_text = info_json;
  });
}

EMSCRIPTEN_KEEPALIVE const char* vaq_info_json() { return info_json.c_str(); }

// Rows offset to offset + limit of the table as JSON: {"rows", "columns",
// "roles", "layered" (per column: layer names), "offset", "headings": [3 rows], "data": [rows]},
// each cell
// {"kind", "text"[, "value"]}. A damaged row ends the data early; its
// refusal is given as "error" beside the rows read.
EMSCRIPTEN_KEEPALIVE int vaq_table(const char* bytes, std::size_t size, const char* path,
                                   double offset, double limit) {
  return Run(path, {bytes, size}, [&] {
    vaq::MemorySource source(std::string_view(bytes, size));
    long rows = 0;
    std::string error;
    try {
      rows = vaq::ReadMetadata(source).rows;
    } catch (const vaq::DataFileRefusal& refusal) {
      // Rows up to the damage are still shown; the header itself must read.
      error = RefusalText(refusal, nullptr, path, {bytes, size});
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
    out += "],\"layered\":[";
    for (std::size_t i = 0; i < metadata.column_role.size(); ++i) {
      if (i > 0) out += ',';
      const bool layered =
          metadata.column_role[i] != vaq::ColumnRole::kOutputMarker &&
          metadata.variables[static_cast<std::size_t>(metadata.column_variable[i])].layer_coded;
      out += layered ? "true" : "false";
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
      error = RefusalText(refusal, nullptr, path, {bytes, size});
    }
    if (rows < 0) rows = first + read;
    out += "],\"rows\":" + std::to_string(rows);
    if (!error.empty()) out += ",\"error\":" + vaq::JsonString(error);
    result_text = out + "}";
  });
}

}  // extern "C"
