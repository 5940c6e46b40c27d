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

// The number and the errno inside the numbered error an action raises.
struct RaisedErrno {
  int number = 0;
  int system_error = 0;
  bool operator==(const RaisedErrno&) const = default;
};

inline RaisedErrno ErrnoOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const NumberedError& error) {
    return {error.Number(), error.SystemError()};
  }
  return {};
}

}  // namespace vaq::testing
