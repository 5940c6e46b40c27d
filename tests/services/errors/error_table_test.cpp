// The whole error table, text for text, and the numbers the services raise.
#include <gtest/gtest.h>

#include "services/errors/errors.h"

namespace vaq {
namespace {

// EXPECT_STREQ compares the characters, so a change of case or spacing in a text fails. The gaps
// between the numbers matter as well: the second loop demands the fallback text for 8 or 10.
TEST(ErrorTable, EveryNumberHasItsExactText) {
  const std::pair<int, const char*> table[] = {
      {2, "Syntax error"},
      {3, "RETURN without GOSUB"},
      {4, "Out of DATA"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {19, "No RESUME"},
      {20, "RESUME without error"},
      {24, "Device Timeout"},
      {25, "Device Fault"},
      {27, "Out of Paper"},
      {50, "FIELD overflow"},
      {51, "Internal error"},
      {52, "Bad file number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O Error"},
      {58, "File already exists"},
      {61, "Disk full"},
      {62, "Input past end"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device Unavailable"},
      {69, "Communication buffer overflow"},
      {70, "Disk Write Protect"},
      {71, "Disk not Ready"},
      {72, "Disk Media Error"},
  };
  for (const auto& [number, text] : table) {
    EXPECT_STREQ(ErrorText(number), text) << number;
  }
  // Every other number from -1 to 300 has no text of its own.
  for (int number = -1; number <= 300; ++number) {
    // A linear search decides whether the number belongs to the fallback check: 8 is absent and
    // must give the fallback, while 9 was checked above and is skipped. A row added to the table
    // therefore leaves the fallback check by itself.
    bool in_table = false;
    for (const auto& entry : table) in_table = in_table || entry.first == number;
    if (!in_table) {
      EXPECT_STREQ(ErrorText(number), "Unprintable error") << number;
    }
  }
}

TEST(ErrorTable, RaisedNumbersAreTheTablesNumbers) {
  // Ties the enumerators to literal numbers, so renumbering one fails here even though code that
  // uses the names still compiles.
  const std::pair<ErrorCode, int> codes[] = {
      {kIllegalFunctionCall, 5}, {kOverflow, 6},        {kNoResume, 19},
      {kResumeWithoutError, 20}, {kFieldOverflow, 50},  {kBadFileNumber, 52},
      {kFileNotFound, 53},       {kBadFileMode, 54},    {kFileAlreadyOpen, 55},
      {kDiskFull, 61},           {kInputPastEnd, 62},   {kBadRecordNumber, 63},
      {kBadFileName, 64},        {kTooManyFiles, 67},   {kDiskWriteProtect, 70},
      {kDiskNotReady, 71},       {kDiskMediaError, 72},
  };
  for (const auto& [code, number] : codes) {
    EXPECT_EQ(static_cast<int>(code), number);
    try {
      RaiseError(code);
      // The number and text checks sit in the handler, so without this line a RaiseError that
      // simply returned would pass unnoticed.
      ADD_FAILURE() << "no error raised";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.Number(), number);
      // what() must be the bare table text, with no line number added.
      EXPECT_STREQ(error.what(), ErrorText(number));
    }
  }
}

}  // namespace
}  // namespace vaq
