/*
 * Builds a filtered, upper-cased copy in one pass.
 */
#include "translator/names/normalise_name.h"

namespace vaq {

Text NormaliseName(std::string_view text) {
  Text result;
  result.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that codes above 127 are kept and not dropped as negative values.
    auto code = static_cast<unsigned char>(ch);
    if (code <= 32) continue;
    if (code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 32);
    result += static_cast<char>(code);
  }
  return result;
}

}  // namespace vaq
