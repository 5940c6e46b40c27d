/*
 * Runs Console on a virtual clock and a scripted keyboard, so waits of many seconds pass at once
 * and can be checked exactly. Printed text goes into the console's screen model and reaches the
 * backend when the program waits, which is when an empty poll also moves the clock on. The last
 * group of tests checks the scripted backend itself, since other tests rely on its key timing and
 * on its exception when a script runs out.
 */
#include "services/console/console.h"

#include <gtest/gtest.h>

#include "services/errors/errors.h"
#include "services/text/pc_keys.h"
#include "tests/support/scripted_backend.h"

namespace vaq {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The order of the members matters: the backend is built on the clock and the console on both. The
// clock starts on a half second, so the time of day already shows the next minute.
struct ConsoleFixture : ::testing::Test {
  VirtualClock clock{WallTime{10, 15, 59, 50}};
  ScriptedBackend backend{clock};
  Console console{backend, clock};
};

TEST(FormatTimeOfDay, RoundsAtFiftyHundredthsWithCarry) {
  struct Case {
    WallTime time;
    const char* text;
  };
  // Hundredths from 50 up add a second, and the carry runs through minutes and hours; half a
  // second before midnight gives 00:00:00, not 24:00:00.
  const Case cases[] = {
      {{10, 15, 59, 50}, "10:16:00"}, {{10, 15, 59, 49}, "10:15:59"}, {{9, 59, 59, 99}, "10:00:00"},
      {{0, 0, 0, 0}, "00:00:00"},     {{23, 59, 59, 50}, "00:00:00"}, {{12, 34, 5, 50}, "12:34:06"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTimeOfDay(c.time), c.text);
}

TEST_F(ConsoleFixture, TimeOfDayReadsTheClock) { EXPECT_EQ(console.TimeOfDay(), "10:16:00"); }

TEST_F(ConsoleFixture, RepeatedTimeReadsLetTimePass) {
  // The translator's delay reads the clock until the seconds change; on
  // virtual time that loop must end, and it must sleep rather than spin.
  Text first = console.TimeOfDay();
  // The text 10:16:00 stands from 10:15:59.50 to 10:16:00.50, about 200 reads at 5 ms each. The
  // cap of 1000 turns an endless loop into a failure.
  int reads = 0;
  while (console.TimeOfDay() == first) ASSERT_LT(++reads, 1000);
  EXPECT_GE(reads, 150);  // about 1 s in 5 ms steps
  EXPECT_EQ(console.TimeOfDay().substr(0, 5), "10:16");
  EXPECT_GT(backend.PresentCount(), 0);  // the screen is shown while the clock is watched
}

TEST_F(ConsoleFixture, PollKeyGivesPcFormAndEmptyWhenNothingWaits) {
  backend.QueueKey(pc::Down(), Nanos(0));
  auto start = clock.Now();
  Text key = console.PollKey();
  // Keys without a character of their own arrive as a zero byte followed by a scan code, here 80
  // for the down arrow.
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(key[0], '\0');
  EXPECT_EQ(key[1], 80);
  EXPECT_EQ(clock.Now(), start);         // a waiting key costs no time
  EXPECT_EQ(backend.PresentCount(), 0);  // and the program does not wait
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(clock.Now(), start + Console::kPollWait);
  EXPECT_EQ(backend.PresentCount(), 1);  // an empty poll shows the screen
}

TEST_F(ConsoleFixture, CtrlCCallsTheBreakHandlerAndIsReturned) {
  int breaks = 0;
  console.SetBreakHandler([&] { ++breaks; });
  backend.QueueKey(pc::CtrlC(), Nanos(0));
  backend.QueueKey("a", Nanos(0));
  EXPECT_EQ(console.PollKey(), "\x03");
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(console.PollKey(), "a");
  EXPECT_EQ(breaks, 1);
}

TEST_F(ConsoleFixture, BellBeepsOnTheBackend) {
  console.PrintText("a\ab");
  console.PrintLine("\a");
  EXPECT_EQ(backend.BeepCount(), 2);
  EXPECT_EQ(console.Screen().RowText(1).substr(0, 3), "ab ");
}

TEST_F(ConsoleFixture, StartAndEndOfProgram) {
  console.SetColors(0, 7);
  console.PrintText("junk");
  console.StartProgram();
  EXPECT_EQ(backend.StartCount(), 1);
  EXPECT_EQ(console.Screen().Attribute(), 7);
  EXPECT_EQ(console.Screen().RowText(1), Text(80, ' '));
  EXPECT_EQ(console.Screen().CursorColumn(), 1);
  // Row 24 is the last row that scrolls, so the new line printed by EndProgram must move this text
  // to row 23. Column 5 is index 4 in the row's text.
  console.Locate(24, 5);
  console.PrintText("last");
  console.EndProgram();
  console.EndProgram();  // acts once
  EXPECT_EQ(backend.EndCount(), 1);
  ASSERT_TRUE(backend.EndScreen().has_value());
  // The new line at the end scrolled the screen: the text moved up one row.
  EXPECT_EQ(backend.EndScreen()->RowText(23).substr(4, 4), "last");
  EXPECT_EQ(backend.EndScreen()->CursorRow(), 24);
  EXPECT_EQ(backend.EndScreen()->CursorColumn(), 1);
}

TEST_F(ConsoleFixture, FatalErrorShowsTextOnItsOwnLineThenEnds) {
  console.StartProgram();
  console.Locate(5, 10);
  console.PrintText("abc");
  // The cursor stands behind "abc", so the message needs a new line first and lands on row 6. It
  // has 22 characters, which leaves 58 blanks.
  ShowFatalError(console, 61, 1234);
  const ScreenModel& s = console.Screen();
  EXPECT_EQ(s.RowText(5).substr(9, 3), "abc");
  EXPECT_EQ(s.RowText(6), "Disk full in line 1234" + Text(58, ' '));
  EXPECT_EQ(s.CursorRow(), 8);  // its own new line, and the end's new line
  EXPECT_EQ(backend.EndCount(), 1);
}

TEST_F(ConsoleFixture, ConsoleRangeErrorsAreErrorFive) {
  EXPECT_THROW(console.Locate(26, 1), NumberedError);
  EXPECT_THROW(console.LocateColumn(0), NumberedError);
  try {
    console.SetColors(32, 0);
    FAIL();
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.Number(), 5);
  }
}

TEST(ScriptedBackend, KeysComeInOrderAfterTheirGap) {
  VirtualClock clock;
  ScriptedBackend backend(clock);
  backend.QueueKey(pc::Enter());
  backend.QueueChars("ab", Nanos(0));
  backend.QueueKey(pc::Esc(), seconds(2));
  auto t0 = clock.Now();
  EXPECT_EQ(backend.NextKey(milliseconds(0)), "");  // the user has not typed yet
  EXPECT_EQ(backend.NextKey(milliseconds(5)), "");
  EXPECT_EQ(clock.Now(), t0 + milliseconds(5));
  EXPECT_EQ(backend.NextKey(milliseconds(500)), "\r");  // wait ends when the key comes
  EXPECT_EQ(clock.Now(), t0 + ScriptedBackend::kTypingGap);
  EXPECT_EQ(backend.NextKey(milliseconds(0)), "a");  // typed ahead
  EXPECT_EQ(backend.NextKey(milliseconds(0)), "b");
  // The gap before Esc runs on across calls: one second passes in the empty wait, and the next
  // wait ends after one more, not after its full five.
  auto t1 = clock.Now();
  EXPECT_EQ(backend.NextKey(seconds(1)), "");
  EXPECT_EQ(backend.NextKey(seconds(5)), "\x1b");
  EXPECT_EQ(clock.Now(), t1 + seconds(2));
  EXPECT_EQ(backend.KeysTaken(), (std::vector<Text>{"\r", "a", "b", "\x1b"}));
}

TEST(ScriptedBackend, FlushOfTypedAheadKeysSparesKeysTypedLater) {
  VirtualClock clock;
  ScriptedBackend backend(clock);
  Console console(backend, clock);
  backend.QueueKey("x", Nanos(0));
  backend.QueueKey("y", Nanos(0));
  // Queued with the default typing gap, which outlasts one poll, so the flush below meets an empty
  // poll and stops before this key.
  backend.QueueKey(pc::Down());
  // A flush: poll until empty.
  while (!console.PollKey().empty()) {
  }
  EXPECT_EQ(backend.KeysTaken(), (std::vector<Text>{"x", "y"}));
  Text key;
  while ((key = console.PollKey()).empty()) {
  }
  EXPECT_EQ(key, pc::Down());
}

TEST(ScriptedBackend, StepsRunInScriptOrder) {
  VirtualClock clock;
  ScriptedBackend backend(clock);
  std::vector<int> seen;
  backend.QueueStep([&] { seen.push_back(1); });
  backend.QueueKey("k");
  // Runs only when the script reaches it, after "k" has been taken. It also adds to the script
  // while the script is being played.
  backend.QueueStep([&] {
    seen.push_back(2);
    backend.QueueKey("late", Nanos(0));
  });
  Text key;
  while ((key = backend.NextKey(milliseconds(5))).empty()) {
  }
  EXPECT_EQ(key, "k");
  EXPECT_EQ(seen, std::vector<int>{1});
  while ((key = backend.NextKey(milliseconds(5))).empty()) {
  }
  EXPECT_EQ(key, "late");
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(ScriptedBackend, WaitingPastTheEndOfTheScriptThrows) {
  VirtualClock clock;
  ScriptedBackend backend(clock, seconds(30));
  Console console(backend, clock);
  backend.QueueKey("q");
  auto poll_until_key = [&] {
    Text key;
    while ((key = console.PollKey()).empty()) {
    }
    return key;
  };
  EXPECT_EQ(poll_until_key(), "q");
  auto taken = clock.Now();
  EXPECT_THROW(poll_until_key(), ScriptExhausted);
  // The limit counts from the last key: counted from the clock's start, the exception would come
  // less than 30 seconds after "q" was taken.
  EXPECT_GE(clock.Now() - taken, seconds(30));
  EXPECT_LT(clock.Now() - taken, seconds(31));
}

TEST(ScriptedBackend, RecordsThePresentedScreen) {
  VirtualClock clock;
  ScriptedBackend backend(clock);
  Console console(backend, clock);
  console.PrintText("shown");
  EXPECT_FALSE(backend.LastPresented().has_value());
  EXPECT_EQ(console.PollKey(), "");
  ASSERT_TRUE(backend.LastPresented().has_value());
  EXPECT_EQ(backend.LastPresented()->RowText(1).substr(0, 5), "shown");
}

}  // namespace
}  // namespace vaq
