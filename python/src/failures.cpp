#include "python/src/failures.h"

#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "services/errors/errors.h"
#include "services/platform/drive.h"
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

void RaiseCurrentFailure(std::string_view path, bool on_disk) {
  try {
    throw;
  } catch (const vaq::DataFileRefusal& refusal) {
    RaiseDataFileError(vaq::RefusalMessage(refusal, MessageBaseName(path)), py::none(), path);
  } catch (const OutputFileError& error) {
    if (error.number == vaq::kFileNotFound) {
      errno = ENOENT;
      PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, error.path.c_str());
      throw py::error_already_set();
    }
    const std::string drive(1, vaq::CurrentDriveLetter());
    RaiseDataFileError(vaq::TranslationErrorMessage(error.number, drive), py::int_(error.number),
                       path);
  } catch (const vaq::NumberedError& error) {
    if (on_disk) RaiseIfUnopenable(std::string(path));
    if (error.Number() == vaq::kFileNotFound) {
      // The source raises 53 for a file that is not a regular file (a FIFO,
      // a device) too.
      RaiseDataFileError(std::string(path) + ": not a regular file", py::int_(error.Number()),
                         path);
    }
    const std::string drive(1, vaq::CurrentDriveLetter());
    RaiseDataFileError(vaq::TranslationErrorMessage(error.Number(), drive),
                       py::int_(error.Number()), path);
  }
}

}  // namespace vaqdf
