// Text: a byte string of code page 437 characters, as the programs hold it.
#pragma once

#include <string>
#include <string_view>

namespace vaq {

using Text = std::string;

}  // namespace vaq
