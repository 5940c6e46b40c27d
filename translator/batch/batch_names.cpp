#include "translator/batch/batch_names.h"

namespace vaq {

Text BatchBaseName(std::string_view file_name) {
  const std::string_view base = file_name.substr(0, file_name.find('.'));
  Text result;
  for (const char c : base) {
    const auto code = static_cast<unsigned char>(c);
    if (code <= 32) continue;
    result += (code >= 'a' && code <= 'z') ? static_cast<char>(code - 32) : c;
  }
  return result;
}

}  // namespace vaq
