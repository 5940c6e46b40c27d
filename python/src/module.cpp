// vaqdf._vaqdf: the engine core for Python. Reads data files into NumPy
// arrays (the cells are written straight into the arrays), reads their
// metadata, and translates them into the programs' output files. The Python
// side (vaqdf/) builds DataFrames and the public calls on top of it.
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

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

// A data file opened for reading its rows in one go or chunk by chunk: its
// diagnosis first (the problems, the rows in all), then its rows as a
// translation reads them, or with salvage the complete rows of a damaged
// file. A file that cannot be read so fails here, before any row is read.
class Reader {
 public:
  Reader(std::string path, bool salvage) : path_(std::move(path)) {
    RunForPython(
        path_,
        [this, salvage] {
          py::gil_scoped_release unlocked;
          // As FileSource opens a path; a second descriptor of the same
          // file serves the threads that read a large file in parts.
          const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
          if (fd < 0) vaq::RaiseDiskError(errno, vaq::DiskAccess::kOpen);
          spare_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
          source_ = std::make_unique<vaq::FileSource>(fd);
          diagnosed_ = vaq::Diagnose(*source_);
          salvage_ = salvage;
          vaq::TranslateOptions& options = options_;
          if (salvage) {
            if (const auto refusal = vaq::RefusalFor(diagnosed_);
                refusal && !vaq::IsSalvageable(diagnosed_.problems)) {
              throw *refusal;
            }
            options = vaq::SalvageOptions(diagnosed_);
          }
          options.number_text = false;
          reader_ = std::make_unique<vaq::TableReader>(*source_, options);
          // The header reads, but the rows would run out before their end.
          if (const auto refusal = vaq::RefusalFor(diagnosed_); refusal && !salvage) {
            throw *refusal;
          }
          arrays_ = std::make_unique<TableArrays>(reader_->metadata());
        },
        &diagnosed_);
  }
  ~Reader() {
    if (spare_fd_ >= 0) ::close(spare_fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The table's metadata, with the rows of the whole file and its problems.
  py::dict Metadata() const {
    vaq::Metadata metadata = reader_->metadata();
    metadata.rows = diagnosed_.rows;
    metadata.problems = diagnosed_.problems;
    return MetadataDict(metadata);
  }
  bool Finished() const { return arrays_->Finished(); }

  // Up to max_rows data rows (all when negative): the row count and, per
  // table column, a float32 array or a pair (int32 codes, category texts).
  py::tuple Read(long max_rows) {
    const std::size_t rows = RunForPython(
        path_,
        [&] {
          py::gil_scoped_release unlocked;
          const bool whole = max_rows < 0 && !started_ && !salvage_ && spare_fd_ >= 0;
          started_ = true;
          if (!whole) return arrays_->Fill(*reader_, max_rows);
          const auto open = [this]() -> std::unique_ptr<vaq::RecordSource> {
            const int again = ::fcntl(spare_fd_, F_DUPFD_CLOEXEC, 0);
            if (again < 0) vaq::RaiseDiskError(errno, vaq::DiskAccess::kOpen);
            return std::make_unique<vaq::FileSource>(again);
          };
          return arrays_->FillAll(*reader_, open, options_, vaq::DefaultTranslationThreads());
        },
        &diagnosed_);
    py::list columns;
    for (TableColumn& column : arrays_->Columns()) {
      if (column.Kind() == ColumnKind::kNumbers) {
        columns.append(TakeArray(column.Numbers(), rows));
      } else {
        py::list categories;
        for (const std::string& text : column.Categories())
          categories.append(py::str(vaq::Cp437ToUtf8(text)));
        columns.append(py::make_tuple(TakeArray(column.Codes(), rows), categories));
      }
    }
    return py::make_tuple(rows, columns);
  }

 private:
  std::string path_;
  int spare_fd_ = -1;
  bool salvage_ = false;
  bool started_ = false;  // rows have been read
  vaq::TranslateOptions options_;
  std::unique_ptr<vaq::FileSource> source_;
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

void Translate(const std::string& path, const std::string& out, const std::string& format,
               const std::string& encoding) {
  // ValueError before any file is touched.
  const vaq::OutputFormat kind = ParseOutputFormat(format);
  const vaq::TextEncoding text = ParseTextEncoding(encoding);
  RunForPython(path, [&] {
    py::gil_scoped_release unlocked;
    WriteOutputFile(path, out, kind, text);
  });
}

}  // namespace
}  // namespace vaqdf

PYBIND11_MODULE(_vaqdf, m) {
  m.doc() = "The VAQ data-file engine (internal: use the vaqdf package).";
  py::class_<vaqdf::Reader>(m, "Reader")
      .def(py::init<std::string, bool>(), py::arg("path"), py::arg("salvage") = false)
      .def("metadata", &vaqdf::Reader::Metadata)
      .def("read", &vaqdf::Reader::Read, py::arg("max_rows"))
      .def_property_readonly("finished", &vaqdf::Reader::Finished);
  m.def("read_metadata", &vaqdf::ReadMetadata, py::arg("path"), py::arg("salvage") = false);
  m.def("diagnose", &vaqdf::Diagnose, py::arg("path"));
  m.def("translate", &vaqdf::Translate, py::arg("path"), py::arg("out"), py::arg("format"),
        py::arg("encoding"));
  m.def("output_formats", &vaqdf::OutputFormatNames);
}
