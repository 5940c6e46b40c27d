/*
 * Moves one trap between idle, armed and handling; ResumeAt leaves it armed, so a later error can
 * be taken too.
 */
#include "services/errors/error_trap.h"

namespace vaq {

void ErrorTrap::ClearErrorTrap() {
  armed_ = false;
  if (handling_) {
    // Reset before the throw, which skips everything after it.
    handling_ = false;
    throw FatalError(number_, handled_line_);
  }
}

void ErrorTrap::Enter(const NumberedError& error) {
  if (!armed_ || handling_) throw FatalError(error);
  number_ = error.Number();
  handled_line_ = error.Line();
  handling_ = true;
}

void ErrorTrap::ResumeAt(int line) {
  if (!handling_) throw NumberedError(kResumeWithoutError, line);
  handling_ = false;
}

}  // namespace vaq
