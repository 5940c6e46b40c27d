// Numbered errors and their message texts.
//
// A failing service throws NumberedError; the programs' error trap
// (error_trap.h) takes it or turns it into a FatalError that reaches the top
// of the program. FatalError is not a NumberedError, so no handler can take it
// by mistake.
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

// What every raised error carries: its number, the source line that raised
// it (shown after " in line " when the error is fatal) and, for a failing
// system call, the errno behind the number.
class RaisedError : public std::exception {
 public:
  RaisedError(int number, int line, int system_error = 0)
      : number_(number), line_(line), system_error_(system_error) {}
  int Number() const { return number_; }
  int Line() const { return line_; }
  // The errno of the system call that failed; 0 when the error has none.
  int SystemError() const { return system_error_; }
  const char* what() const noexcept override { return ErrorText(number_); }

 private:
  int number_;
  int line_;
  int system_error_;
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
  explicit FatalError(const NumberedError& e)
      : RaisedError(e.Number(), e.Line(), e.SystemError()) {}
};

// line: the raising source line (std::source_location is missing in clang 14
// with libstdc++ 12, so the builtin serves both compilers).
[[noreturn]] void RaiseError(int number, int line = __builtin_LINE());
// An error caused by a failing system call, with its errno.
[[noreturn]] void RaiseSystemError(int number, int errno_value, int line = __builtin_LINE());

// The text a fatal error shows between its two new lines:
// the message, " in line ", and the line number.
Text FatalErrorText(int number, int line);

}  // namespace vaq
