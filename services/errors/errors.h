// Numbered errors, their message texts, and the single error trap.
//
// A failing service throws NumberedError; a routine that arms the trap catches it
// around its steps (RunUnderTrap) and passes it to ErrorTrap::Enter, which
// either accepts it (the handler runs) or throws a FatalError that reaches the
// top of the program (no trap armed, or an error while one is being handled).
// FatalError is not a NumberedError, so no handler can take it by mistake.
#pragma once

#include <exception>
#include <string>

#include "services/text/text.h"

namespace vaq {

// The error numbers the services raise (the full table lives in errors.cpp).
enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kNoResume = 19,
  kResumeWithoutError = 20,
  kFieldOverflow = 50,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kDiskWriteProtect = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
};

// The message text of an error number; "Unprintable error" when it has none.
const char* ErrorText(int number);

// What every raised error carries: its number and the source line that
// raised it (shown after " in line " when the error is fatal).
class RaisedError : public std::exception {
 public:
  RaisedError(int number, int line) : number_(number), line_(line) {}
  int Number() const { return number_; }
  int Line() const { return line_; }
  const char* what() const noexcept override { return ErrorText(number_); }

 private:
  int number_;
  int line_;
};

// An error a trap can take.
class NumberedError : public RaisedError {
 public:
  using RaisedError::RaisedError;
};

// An error that no trap takes: the program shows it and ends.
class FatalError : public RaisedError {
 public:
  using RaisedError::RaisedError;
  explicit FatalError(const NumberedError& e) : RaisedError(e.Number(), e.Line()) {}
};

// line: the raising source line (std::source_location is missing in clang 14
// with libstdc++ 12, so the builtin serves both compilers).
[[noreturn]] void RaiseError(int number, int line = __builtin_LINE());

// The text a fatal error shows between its two new lines:
// the message, " in line ", and the line number.
Text FatalErrorText(int number, int line);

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
