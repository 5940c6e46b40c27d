#include "python/src/failures.h"

#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "services/errors/errors.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"
#include "translator/names/normalise_name.h"

namespace py = pybind11;

namespace vaqdf {

std::string MessageBaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return vaq::NormaliseName(name.substr(0, name.find('.')));
}

namespace {

// The problems as vaqdf.Problem objects.
py::list ProblemObjects(const py::list& problems) {
  const py::object make = py::module_::import("vaqdf._metadata").attr("problems_from_engine");
  return py::list(make(problems));
}

py::str DecodeFileSystemText(std::string_view bytes) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

[[noreturn]] void RaiseDataFileError(const std::string& message, py::object number,
                                     std::string_view path, const vaq::Metadata* diagnosed) {
  const py::object error_class = py::module_::import("vaqdf._errors").attr("DataFileError");
  // Messages hold the file's name as its bytes: show them as the file system would.
  const auto text = DecodeFileSystemText(message);
  const auto path_text = DecodeFileSystemText(path);
  const py::list problems = diagnosed != nullptr ? ProblemList(diagnosed->problems) : py::list();
  PyErr_SetObject(error_class.ptr(),
                  error_class(text, number, path_text, ProblemObjects(problems)).ptr());
  throw py::error_already_set();
}

[[noreturn]] void RaiseOSError(int number, const std::string& path) {
  errno = number;
  // OSError picks the subclass of the errno: FileNotFoundError, PermissionError, ...
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

// After a numbered error for the data file at path: when the file cannot be
// opened at all, raises the OSError of the reason (the engine's numbers are
// the programs' own and say less). Returns when the file opens: the error
// lies elsewhere (a read failing on the way, a FIFO).
void RaiseIfUnopenable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) RaiseOSError(errno, path);
  if (S_ISDIR(info.st_mode)) RaiseOSError(EISDIR, path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseOSError(errno, path);
  ::close(fd);
}

}  // namespace

py::list ProblemList(const std::vector<vaq::Problem>& problems) {
  py::list list;
  for (const vaq::Problem& problem : problems) {
    py::dict d;
    d["kind"] = vaq::ProblemKindName(problem.kind);
    d["severity"] = vaq::SeverityName(problem.severity);
    d["record"] = problem.record;
    d["offset"] = problem.offset;
    d["rows"] = problem.last_row >= problem.first_row
                    ? py::object(py::make_tuple(problem.first_row, problem.last_row))
                    : py::object(py::none());
    d["complete_rows"] =
        problem.complete_rows >= 0 ? py::object(py::int_(problem.complete_rows)) : py::none();
    d["incomplete_rows"] =
        problem.incomplete_rows >= 0 ? py::object(py::int_(problem.incomplete_rows)) : py::none();
    d["message"] = problem.message;
    list.append(d);
  }
  return list;
}

void RaiseCurrentFailure(std::string_view path, const vaq::Metadata* diagnosed, bool on_disk) {
  try {
    throw;
  } catch (const vaq::DataFileRefusal& refusal) {
    const std::string base = MessageBaseName(path);
    RaiseDataFileError(diagnosed != nullptr ? vaq::DiagnosedRefusalMessage(
                                                  refusal, base, *diagnosed, "salvage=True reads")
                                            : vaq::RefusalMessage(refusal, base),
                       py::none(), path, diagnosed);
  } catch (const OutputFileError& error) {
    if (error.number == vaq::kFileNotFound && error.step == vaq::FailedStep::kCreate) {
      errno = ENOENT;
      PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, error.path.c_str());
      throw py::error_already_set();
    }
    // The system's terms: "cannot replace out/X.DIF: Permission denied".
    RaiseDataFileError(
        vaq::SystemTermsMessage(error.number, error.errno_value, error.step, error.path),
        py::int_(error.number), path, diagnosed);
  } catch (const vaq::NumberedError& error) {
    const int errno_value = errno;
    if (on_disk) RaiseIfUnopenable(std::string(path));
    if (error.Number() == vaq::kFileNotFound) {
      // The source raises 53 for a file that is not a regular file (a FIFO,
      // a device) too.
      RaiseDataFileError(std::string(path) + ": not a regular file", py::int_(error.Number()), path,
                         diagnosed);
    }
    RaiseDataFileError(
        vaq::SystemTermsMessage(error.Number(), errno_value, vaq::FailedStep::kRead, {}),
        py::int_(error.Number()), path, diagnosed);
  }
}

}  // namespace vaqdf
