#include "translator/batch/batch_names.h"

#include "translator/names/normalise_name.h"

namespace vaq {

Text BatchBaseName(std::string_view file_name) {
  return NormaliseName(file_name.substr(0, file_name.find('.')));
}

}  // namespace vaq
