// The single error trap of a program.
//
// A routine that arms the trap catches a NumberedError around its steps
// (RunUnderTrap) and passes it to ErrorTrap::Enter, which either accepts it
// (the handler runs) or throws a FatalError that reaches the top of the
// program (no trap armed, or an error while one is being handled).
#pragma once

#include "services/errors/errors.h"

namespace vaq {

// The error state: trap armed or not, handling or not, last error number.
class ErrorTrap {
 public:
  void SetErrorTrap() { armed_ = true; }
  // Disarms the trap; while an error is being handled that error becomes fatal.
  void ClearErrorTrap();
  int ErrorNumber() const { return number_; }
  bool Armed() const { return armed_; }
  bool Handling() const { return handling_; }

  // Hands a caught error to the trap. Returns when the handler may run;
  // throws FatalError when no trap is armed or an error is already handled.
  void Enter(const NumberedError& error);
  // Ends the handling of an error (error 20 when none is being handled).
  void ResumeAt(int line = __builtin_LINE());

 private:
  bool armed_ = false;
  bool handling_ = false;
  int number_ = 0;
  int handled_line_ = 0;
};

// Runs step with the trap armed. A numbered error it raises goes to the trap
// (a FatalError when the trap cannot take it); then handler runs with the
// trap in its handling state and must end it (ResumeAt, or ClearErrorTrap).
// Returns true when step completed; the trap is then still armed.
template <class Step, class Handler>
bool RunUnderTrap(ErrorTrap& trap, Step&& step, Handler&& handler) {
  trap.SetErrorTrap();
  try {
    step();
    return true;
  } catch (const NumberedError& error) {
    trap.Enter(error);
  }
  handler(trap.ErrorNumber());
  return false;
}

}  // namespace vaq
