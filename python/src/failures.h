// Failures of the engine as the package reports them: the message the
// programs show for the file, and the error number where there is one.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

#include "translator/engine/table_cells.h"
#include "translator/engine/translation_messages.h"

namespace vaqdf {

// The name a data file goes by in messages, as the batch tool forms it: the
// file name up to its first ".", characters of code 32 or less dropped, a to z
// in capitals ("data.2024.df" gives "DATA").
std::string MessageBaseName(std::string_view path);

// A numbered error raised while creating or writing the output file at path
// (a missing folder is told apart from a missing data file), with the errno
// of the failing call.
struct OutputFileError {
  int number;
  std::string path;
  int errno_value;
  vaq::FailedStep step;
};

// The problems of a diagnosis as dicts for vaqdf._metadata.
pybind11::list ProblemList(const std::vector<vaq::Problem>& problems);

// Runs step; a refused data file or a numbered error becomes the Python
// exception vaqdf.DataFileError. With the file's diagnosis (its problems
// empty when it was not made), the error carries the problems, and a
// refusal's message names the one behind it. For a data file on disk
// (on_disk), a file that cannot be opened raises the OSError of its reason
// instead, with the path: FileNotFoundError, PermissionError,
// IsADirectoryError, ... The caller holds the GIL; step may release it.
template <class Step>
auto RunForPython(std::string_view path, Step&& step, const vaq::Metadata* diagnosed = nullptr,
                  bool on_disk = true) -> decltype(step());

// Raises the Python exception for the engine failure being handled (called
// inside a catch block only).
[[noreturn]] void RaiseCurrentFailure(std::string_view path, const vaq::Metadata* diagnosed,
                                      bool on_disk = true);

template <class Step>
auto RunForPython(std::string_view path, Step&& step, const vaq::Metadata* diagnosed, bool on_disk)
    -> decltype(step()) {
  try {
    return step();
  } catch (...) {
    RaiseCurrentFailure(path, diagnosed, on_disk);
  }
}

}  // namespace vaqdf
