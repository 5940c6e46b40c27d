// vaqdf._vaqdf: the engine core for Python. Reads data files into NumPy
// arrays (the cells are written straight into the arrays), reads their
// metadata, and translates them into the programs' output files. The Python
// side (vaqdf/) builds DataFrames and the public calls on top of it.
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "python/src/failures.h"
#include "python/src/output_files.h"
#include "python/src/table_arrays.h"
#include "services/files/disk_errors.h"
#include "services/text/cp437.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/parallel_translation.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"

namespace py = pybind11;

namespace vaqdf {
namespace {

const char* RoleName(vaq::ColumnRole role) {
  switch (role) {
    case vaq::ColumnRole::kInput:
      return "input";
    case vaq::ColumnRole::kOutputMarker:
      return "marker";
    case vaq::ColumnRole::kOutputValue:
      break;
  }
  return "value";
}

py::dict MetadataDict(const vaq::Metadata& metadata) {
  py::list variables;
  for (const vaq::VariableInfo& v : metadata.variables) {
    py::dict d;
    d["number"] = v.number;
    d["is_input"] = v.is_input;
    d["layer_coded"] = v.layer_coded;
    d["name"] = py::str(vaq::Cp437ToUtf8(v.name));
    d["subheading"] = py::str(vaq::Cp437ToUtf8(v.subheading));
    variables.append(d);
  }
  py::list roles;
  for (const vaq::ColumnRole role : metadata.column_role) roles.append(RoleName(role));
  py::dict d;
  d["format_version"] = metadata.format_version;
  d["first_data_record"] = metadata.first_data_record;
  d["record_count"] = metadata.record_count;
  d["rows"] = metadata.rows;
  d["variables"] = variables;
  d["column_variable"] = metadata.column_variable;
  d["column_role"] = roles;
  d["problems"] = ProblemList(metadata.problems);
  return d;
}

template <class T>
py::array_t<T> TakeArray(ColumnBuffer<T>& buffer, std::size_t rows) {
  T* block = buffer.Release(rows);
  py::capsule owner(block, [](void* p) { std::free(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(rows)}, {static_cast<py::ssize_t>(sizeof(T))},
                        block, owner);
}

// Where a Reader's records come from: a file by its path, or the bytes of a
// Python bytes-like object, kept alive (not copied) while the reader lives.
class Source {
 public:
  static Source OfPath(std::string path) {
    Source s;
    s.path_ = std::move(path);
    s.error_path_ = s.path_;
    // As FileSource opens a path; a second descriptor of the same file
    // serves the threads that read a large file in parts.
    const int fd = ::open(s.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) vaq::RaiseDiskError(errno, vaq::DiskAccess::kOpen);
    const int spare = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (spare >= 0) {
      s.spare_ = std::shared_ptr<int>(new int(spare), [](int* d) {
        ::close(*d);
        delete d;
      });
    }
    s.records_ = std::make_unique<vaq::FileSource>(fd);
    return s;
  }
  static Source OfBytes(py::bytes data, std::string name) {
    Source s;
    s.data_ = data;
    s.error_path_ = std::move(name);
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(s.data_.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    s.bytes_ = std::string_view(bytes, static_cast<std::size_t>(size));
    s.records_ = std::make_unique<vaq::MemorySource>(s.bytes_);
    return s;
  }

  vaq::RecordSource& Records() { return *records_; }
  // A source of its own over the same file or bytes, for another thread
  // (when CanOpenAgain). Needs no Python lock.
  std::unique_ptr<vaq::RecordSource> OpenAgain() const {
    if (!data_.is_none()) return std::make_unique<vaq::MemorySource>(bytes_);
    const int again = ::fcntl(*spare_, F_DUPFD_CLOEXEC, 0);
    if (again < 0) vaq::RaiseDiskError(errno, vaq::DiskAccess::kOpen);
    return std::make_unique<vaq::FileSource>(again);
  }
  bool CanOpenAgain() const { return !data_.is_none() || spare_ != nullptr; }
  // The name messages are about: the path, or the name given with the bytes.
  const std::string& ErrorPath() const { return error_path_; }
  bool OnDisk() const { return data_.is_none(); }

 private:
  std::string path_;
  std::string error_path_;
  py::object data_ = py::none();  // the bytes of an in-memory source
  std::string_view bytes_;        // held by data_
  std::shared_ptr<int> spare_;    // a second descriptor of the file on disk
  std::unique_ptr<vaq::RecordSource> records_;
};

// A data file opened for reading its rows in one go or chunk by chunk: its
// diagnosis first (the problems, the rows in all), then its rows as a
// translation reads them, or with salvage the complete rows of a damaged
// file. A file that cannot be read so fails here, before any row is read.
class Reader {
 public:
  // origin: the path (bytes as the file system holds them), or with
  // in_memory the file's bytes and name its name for messages.
  Reader(py::bytes origin, bool in_memory, const std::string& name, bool singles, bool layer_codes,
         bool salvage)
      : salvage_(salvage) {
    options_.singles = singles;
    options_.layer_codes = layer_codes;
    const std::string where = in_memory ? name : std::string(origin);
    RunForPython(
        where,
        [&] {
          source_ = std::make_unique<Source>(in_memory ? Source::OfBytes(origin, name)
                                                       : Source::OfPath(where));
          py::gil_scoped_release unlocked;
          diagnosed_ = vaq::Diagnose(source_->Records());
          vaq::TranslateOptions& options = translate_options_;
          if (salvage) {
            if (const auto refusal = vaq::RefusalFor(diagnosed_);
                refusal && !vaq::IsSalvageable(diagnosed_.problems)) {
              throw *refusal;
            }
            options = vaq::SalvageOptions(diagnosed_);
          }
          options.number_text = false;
          reader_ = std::make_unique<vaq::TableReader>(source_->Records(), options);
          // The header reads, but the rows would run out before their end.
          if (const auto refusal = vaq::RefusalFor(diagnosed_); refusal && !salvage) {
            throw *refusal;
          }
        },
        &diagnosed_, !in_memory);
  }

  // The table's metadata, with the rows of the whole file and its problems.
  py::dict Metadata() const {
    vaq::Metadata metadata = reader_->metadata();
    metadata.rows = diagnosed_.rows;
    metadata.problems = diagnosed_.problems;
    return MetadataDict(metadata);
  }
  bool Finished() const { return arrays_ != nullptr && arrays_->Finished(); }

  // The data rows in the file (what salvage reads of a damaged one), as the
  // diagnosis found them.
  long CountRows() const { return diagnosed_.rows; }

  // Before the first read: which table columns to store. The others are
  // skipped, and the values of variables none of whose columns is stored
  // are not decoded (a reader with that selection takes over; it reads the
  // header again, and the rows as the first one would).
  void Select(std::vector<bool> wanted) {
    options_.wanted = std::move(wanted);
    if (std::find(options_.wanted.begin(), options_.wanted.end(), false) == options_.wanted.end()) {
      return;
    }
    translate_options_.columns = options_.wanted;
    RunForPython(
        source_->ErrorPath(),
        [&] {
          py::gil_scoped_release unlocked;
          reader_ = std::make_unique<vaq::TableReader>(source_->Records(), translate_options_);
        },
        &diagnosed_, source_->OnDisk());
  }

  // Before the first read: starts at data row `row` (from 0), which must not
  // lie beyond the last row (CountRows). A salvaged file's rows are read
  // through up to it, since the rows salvage leaves out have no place.
  void Seek(long row) {
    started_ = true;  // read on from there, as one reader does
    if (!salvage_) {
      RunForPython(
          source_->ErrorPath(), [&] { reader_->Seek(row); }, &diagnosed_, source_->OnDisk());
      return;
    }
    RunForPython(
        source_->ErrorPath(),
        [&] {
          py::gil_scoped_release unlocked;
          vaq::RowKind kind;
          std::span<const vaq::TableCell> cells;
          for (long done = 0; done < row && reader_->Next(kind, cells);) {
            if (kind == vaq::RowKind::kData) ++done;
          }
        },
        &diagnosed_, source_->OnDisk());
  }

  // Up to max_rows data rows (all when negative): the row count; per table
  // column a float64 or float32 array, a pair (int32 codes, category texts),
  // or None for a column not selected; and per column the values so far
  // that had no category.
  py::tuple Read(long max_rows) {
    if (arrays_ == nullptr) {
      arrays_ = std::make_unique<TableArrays>(reader_->metadata(), options_);
    }
    const std::size_t rows = RunForPython(
        source_->ErrorPath(),
        [&] {
          py::gil_scoped_release unlocked;
          const bool whole = max_rows < 0 && !started_ && !salvage_ && source_->CanOpenAgain();
          started_ = true;
          if (!whole) return arrays_->Fill(*reader_, max_rows);
          // The readers of the parts decode the same columns as reader_.
          return arrays_->FillAll(
              *reader_, [this] { return source_->OpenAgain(); }, translate_options_,
              vaq::DefaultTranslationThreads());
        },
        &diagnosed_, source_->OnDisk());
    py::list columns;
    py::list uncategorised;
    for (TableColumn& column : arrays_->Columns()) {
      uncategorised.append(column.Uncategorised());
      switch (column.Kind()) {
        case ColumnKind::kDoubles:
          columns.append(TakeArray(column.Doubles(), rows));
          break;
        case ColumnKind::kSingles:
          columns.append(TakeArray(column.Singles(), rows));
          break;
        case ColumnKind::kSkipped:
          columns.append(py::none());
          break;
        case ColumnKind::kCategories: {
          py::list categories;
          for (const std::string& text : column.Categories())
            categories.append(py::str(vaq::Cp437ToUtf8(text)));
          columns.append(py::make_tuple(TakeArray(column.Codes(), rows), categories));
          break;
        }
      }
    }
    return py::make_tuple(rows, columns, uncategorised);
  }

 private:
  bool salvage_;
  bool started_ = false;  // rows have been read, or the reading moved on
  ArrayOptions options_;
  vaq::TranslateOptions translate_options_;  // of reader_
  std::unique_ptr<Source> source_;
  vaq::Metadata diagnosed_;
  std::unique_ptr<vaq::TableReader> reader_;
  std::unique_ptr<TableArrays> arrays_;
};

// The metadata and problems without the values. Without salvage a file
// that a translation refuses raises; with it only one that nothing of can
// be read (the metadata then describes what salvage reads).
py::dict ReadMetadata(const std::string& path, bool salvage) {
  vaq::Metadata diagnosed;
  RunForPython(
      path,
      [&] {
        py::gil_scoped_release unlocked;
        vaq::FileSource source(path);
        diagnosed = vaq::Diagnose(source);
        const auto refusal = vaq::RefusalFor(diagnosed);
        if (refusal && (!salvage || !vaq::IsSalvageable(diagnosed.problems))) throw *refusal;
      },
      &diagnosed);
  return MetadataDict(diagnosed);
}

// The problems alone: a file that cannot be read at all has its fatal one.
py::list Diagnose(const std::string& path) {
  const vaq::Metadata diagnosed = RunForPython(path, [&] {
    py::gil_scoped_release unlocked;
    vaq::FileSource source(path);
    return vaq::Diagnose(source);
  });
  return ProblemList(diagnosed.problems);
}

// The problems of a data file's contents held in memory.
py::list DiagnoseContents(const py::bytes& contents, const std::string& name) {
  const std::string bytes(contents);
  const vaq::Metadata diagnosed = RunForPython(
      name,
      [&] {
        py::gil_scoped_release unlocked;
        vaq::MemorySource source(bytes);
        return vaq::Diagnose(source);
      },
      nullptr, false);
  return ProblemList(diagnosed.problems);
}

void Translate(const std::string& path, const std::string& out, const std::string& format,
               const std::string& encoding, const std::string& header) {
  // ValueError before any file is touched.
  const vaq::OutputFormat kind = ParseOutputFormat(format);
  const vaq::TextEncoding text = ParseTextEncoding(encoding);
  const vaq::CsvHeader rows = ParseCsvHeader(header);
  RunForPython(path, [&] {
    py::gil_scoped_release unlocked;
    WriteOutputFile(path, out, kind, text, rows);
  });
}

}  // namespace
}  // namespace vaqdf

PYBIND11_MODULE(_vaqdf, m) {
  m.doc() = "The VAQ data-file engine (internal: use the vaqdf package).";
  m.attr("__version__") = VAQ_VERSION;
  py::class_<vaqdf::Reader>(m, "Reader")
      .def(py::init<py::bytes, bool, const std::string&, bool, bool, bool>(), py::arg("origin"),
           py::arg("in_memory"), py::arg("name"), py::arg("singles"), py::arg("layer_codes"),
           py::arg("salvage") = false)
      .def("metadata", &vaqdf::Reader::Metadata)
      .def("count_rows", &vaqdf::Reader::CountRows)
      .def("select", &vaqdf::Reader::Select, py::arg("wanted"))
      .def("seek", &vaqdf::Reader::Seek, py::arg("row"))
      .def("read", &vaqdf::Reader::Read, py::arg("max_rows"))
      .def_property_readonly("finished", &vaqdf::Reader::Finished);
  m.def("read_metadata", &vaqdf::ReadMetadata, py::arg("path"), py::arg("salvage") = false);
  m.def("diagnose", &vaqdf::Diagnose, py::arg("path"));
  m.def("diagnose_contents", &vaqdf::DiagnoseContents, py::arg("contents"), py::arg("name"));
  m.def("translate", &vaqdf::Translate, py::arg("path"), py::arg("out"), py::arg("format"),
        py::arg("encoding"), py::arg("header") = "three");
  m.def("output_formats", &vaqdf::OutputFormatNames);
  m.def(
      "shown", [](const py::bytes& text) { return vaqdf::ShownText(std::string(text)); },
      py::arg("text"));
}
