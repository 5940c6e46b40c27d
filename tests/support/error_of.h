// The number of the numbered error an action raises, or 0 when it raises none.
#pragma once

#include <functional>

#include "services/errors/errors.h"

namespace vaq::testing {

inline int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const NumberedError& error) {
    return error.Number();
  }
  return 0;
}

}  // namespace vaq::testing
