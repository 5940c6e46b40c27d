// The shortest decimal text that reads back as a double, as std::to_chars
// writes it without a format ("2", "1.5", "1e+20", "0.001"): the fewest
// significant digits that round-trip (the nearest such number), in fixed or
// scientific notation, whichever is shorter (fixed on a tie). Built on the
// C library's exact printf and strtod, not on floating-point to_chars, which
// some standard libraries (emscripten's) lack.
#pragma once

#include <string>

namespace vaq {

// "nan", "inf" and "-inf" for the values that have no digits.
std::string ShortestNumberText(double value);

}  // namespace vaq
