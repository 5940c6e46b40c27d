/*
 * Checks the error texts and the states of ErrorTrap. A trap is armed by SetErrorTrap, takes an
 * error through Enter, and is then handling it until ResumeAt. An error that arrives while the
 * trap is unarmed or already handling leaves Enter as a FatalError.
 */
#include "services/errors/errors.h"

#include <gtest/gtest.h>

#include "services/errors/error_trap.h"

namespace vaq {
namespace {

TEST(ErrorText, TableTextsAndUnprintable) {
  const std::pair<int, const char*> cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {20, "RESUME without error"},
      {52, "Bad file number"},
      {61, "Disk full"},
      {62, "Input past end"},
      {67, "Too many files"},
      {70, "Disk Write Protect"},
      {71, "Disk not Ready"},
      {72, "Disk Media Error"},
      {1, "Unprintable error"},
      {8, "Unprintable error"},
      {255, "Unprintable error"},
      {0, "Unprintable error"},
      {-1, "Unprintable error"},
  };
  for (const auto& [number, text] : cases) EXPECT_STREQ(ErrorText(number), text) << number;
}

TEST(ErrorTrap, ArmedTrapTakesErrorAndResumes) {
  ErrorTrap trap;
  trap.SetErrorTrap();
  try {
    RaiseError(61);
  } catch (const NumberedError& e) {
    trap.Enter(e);
  }
  EXPECT_TRUE(trap.Handling());
  EXPECT_EQ(trap.ErrorNumber(), 61);
  trap.ResumeAt();
  EXPECT_FALSE(trap.Handling());
  EXPECT_EQ(trap.ErrorNumber(), 61);  // stays readable after resuming
  trap.ClearErrorTrap();              // no error handled: not fatal
  EXPECT_FALSE(trap.Armed());
}

TEST(ErrorTrap, ErrorWithoutTrapIsFatal) {
  ErrorTrap trap;
  EXPECT_THROW(trap.Enter(NumberedError(53, 10)), FatalError);
}

TEST(ErrorTrap, SecondErrorWhileHandlingIsFatalWithItsOwnNumber) {
  ErrorTrap trap;
  trap.SetErrorTrap();
  trap.Enter(NumberedError(61, 10));
  try {
    trap.Enter(NumberedError(72, 20));
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.Number(), 72);
    EXPECT_EQ(e.Line(), 20);
  }
}

TEST(ErrorTrap, ResumeWithoutErrorRaises20) {
  ErrorTrap trap;
  try {
    trap.ResumeAt();
    FAIL();
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.Number(), kResumeWithoutError);
  }
}

TEST(ErrorTrap, ClearWhileHandlingIsFatal) {
  ErrorTrap trap;
  trap.SetErrorTrap();
  trap.Enter(NumberedError(70, 33));
  // Clearing the trap with an error still in hand throws, yet the trap must end up disarmed, so
  // the throw may not skip the disarming.
  EXPECT_THROW(trap.ClearErrorTrap(), FatalError);
  EXPECT_FALSE(trap.Armed());
}

TEST(FatalErrorText, MessageInLine) {
  EXPECT_EQ(FatalErrorText(53, 120), "File not found in line 120");
  // A number without a text still gives a full message, built on the fallback text.
  EXPECT_EQ(FatalErrorText(99, 7), "Unprintable error in line 7");
}

}  // namespace
}  // namespace vaq
