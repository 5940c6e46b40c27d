// Where scratch files go that never become outputs (a copy of standard
// input, a workbook on its way to standard output).
#pragma once

#include <string>

namespace vaq {

// $TMPDIR when it is set and not empty, else /tmp.
std::string ScratchFolder();

}  // namespace vaq
