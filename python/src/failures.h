// Failures of the engine as the package reports them: the message the
// programs show for the file, and the error number where there is one.
#pragma once

#include <string>
#include <string_view>

namespace vaqdf {

// The name a data file goes by in messages, as the batch tool forms it: the
// file name up to its first ".", characters of code 32 or less dropped, a to z
// in capitals ("data.2024.df" gives "DATA").
std::string MessageBaseName(std::string_view path);

// A numbered error raised while creating the output file at path (a missing
// folder is told apart from a missing data file).
struct OutputFileError {
  int number;
  std::string path;
};

// Runs step; a refused data file or a numbered error becomes the Python
// exception vaqdf.DataFileError. For a data file on disk (on_disk), a file
// that cannot be opened raises the OSError of its reason instead, with the
// path: FileNotFoundError, PermissionError, IsADirectoryError, ...
// The caller holds the GIL; step may release it.
template <class Step>
auto RunForPython(std::string_view path, Step&& step, bool on_disk = true) -> decltype(step());

// Raises the Python exception for the engine failure being handled (called
// inside a catch block only).
[[noreturn]] void RaiseCurrentFailure(std::string_view path, bool on_disk = true);

template <class Step>
auto RunForPython(std::string_view path, Step&& step, bool on_disk) -> decltype(step()) {
  try {
    return step();
  } catch (...) {
    RaiseCurrentFailure(path, on_disk);
  }
}

}  // namespace vaqdf
