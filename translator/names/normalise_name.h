// The translator's normalisation of a chosen file name, shared by the
// program's chooser and the batch tool (which links no screen code).
#pragma once

#include <string_view>

#include "services/text/text.h"

namespace vaq {

// Drops blanks and control characters (codes up to 32) and upper-cases the
// letters a to z; every other character passes unchanged.
Text NormaliseName(std::string_view text);

}  // namespace vaq
