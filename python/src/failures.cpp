#include "python/src/failures.h"

#include <pybind11/pybind11.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "services/errors/errors.h"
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

py::str DecodeFileSystemText(std::string_view bytes) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

[[noreturn]] void RaiseDataFileError(const std::string& message, py::object number,
                                     std::string_view path) {
  const py::object error_class = py::module_::import("vaqdf._errors").attr("DataFileError");
  // Messages hold the file's name as its bytes: show them as the file system would.
  const auto text = DecodeFileSystemText(message);
  const auto path_text = DecodeFileSystemText(path);
  PyErr_SetObject(error_class.ptr(), error_class(text, number, path_text).ptr());
  throw py::error_already_set();
}

}  // namespace

void RaiseCurrentFailure(std::string_view path) {
  try {
    throw;
  } catch (const vaq::DataFileRefusal& refusal) {
    RaiseDataFileError(vaq::RefusalMessage(refusal, MessageBaseName(path)), py::none(), path);
  } catch (const OutputFileError& error) {
    if (error.number == vaq::kFileNotFound && error.step == vaq::FailedStep::kCreate) {
      errno = ENOENT;
      PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, error.path.c_str());
      throw py::error_already_set();
    }
    // The system's terms: "cannot replace out/X.DIF: Permission denied".
    RaiseDataFileError(
        vaq::SystemTermsMessage(error.number, error.errno_value, error.step, error.path),
        py::int_(error.number), path);
  } catch (const vaq::NumberedError& error) {
    const int errno_value = errno;
    if (error.Number() == vaq::kFileNotFound) {
      // The source raises 53 for a missing file and for one that is not a
      // regular file (a folder, a FIFO): tell the two apart for the caller.
      const std::string name(path);
      struct stat info {};
      if (::stat(name.c_str(), &info) != 0) {
        errno = ENOENT;
        PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, name.c_str());
        throw py::error_already_set();
      }
      RaiseDataFileError(name + ": not a regular file", py::int_(error.Number()), path);
    }
    RaiseDataFileError(
        vaq::SystemTermsMessage(error.Number(), errno_value, vaq::FailedStep::kRead, {}),
        py::int_(error.Number()), path);
  }
}

}  // namespace vaqdf
