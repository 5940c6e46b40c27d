#include "services/tunes/tune_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "tests/support/recording_sink.h"
#include "tests/support/virtual_clock.h"

namespace vaq {
namespace {

using std::chrono::milliseconds;

class TunePlayerTest : public ::testing::Test {
 protected:
  MonoTime Start() const { return start_; }
  // The moment after `ticks` ticks of entries, each rounded on its own as the
  // player adds them.
  MonoTime After(const std::vector<ToneEntry>& entries, std::size_t count) const {
    MonoTime t = start_;
    for (std::size_t i = 0; i < count; ++i) t += TicksToNanos(entries[i].ticks);
    return t;
  }
  // Each recorded entry begins where the one before it ended.
  void ExpectContiguousFrom(MonoTime from) const {
    MonoTime t = from;
    for (const auto& r : sink_.Records()) {
      EXPECT_EQ(r.start, t) << "entry " << r.entry.frequency << "/" << r.entry.ticks;
      t = r.start + TicksToNanos(r.entry.ticks);
    }
  }

  VirtualClock clock_;
  RecordingSink sink_;
  TunePlayer player_{clock_, sink_};
  MonoTime start_ = clock_.Now();
};

constexpr const char* kClick = "MBO3G32";
constexpr const char* kFailure = "MBO3G16O0G16O3G16O0G16";
constexpr const char* kFarewell = "T140 MS O3 G8 D16 D16 E8 D4 P16 F#8  G4";

TEST(TicksToNanos, OneTickIs2048TimerCounts) {
  EXPECT_EQ(TicksToNanos(1).count(), 1716419);  // 2048/1193182 s
  EXPECT_EQ(TicksToNanos(1193182).count(), 2048'000'000'000L);
  EXPECT_EQ(TicksToNanos(0).count(), 0);
}

TEST_F(TunePlayerTest, ClickPlaysInTheBackground) {
  player_.PlayTune(kClick);
  EXPECT_EQ(clock_.Now(), Start());
  EXPECT_EQ(sink_.Entries(), (std::vector<ToneEntry>{{784, 31}, {0, 4}}));
  ExpectContiguousFrom(Start());
  EXPECT_EQ(player_.BusyUntil(), Start() + TicksToNanos(31) + TicksToNanos(4));
}

TEST_F(TunePlayerTest, FarewellAsFirstTuneReturnsWhenItsLastSilenceBegins) {
  player_.PlayTune(kFarewell);
  const auto& records = sink_.Records();
  ASSERT_EQ(records.size(), 15u);
  std::vector<ToneEntry> entries = sink_.Entries();
  EXPECT_EQ(records.back().entry, (ToneEntry{0, 62}));  // the silence after G4
  EXPECT_EQ(clock_.Now(), After(entries, 14));
  EXPECT_EQ(records.back().start, clock_.Now());
  ExpectContiguousFrom(Start());
  EXPECT_FALSE(player_.Settings().background);
}

TEST_F(TunePlayerTest, FarewellAfterAnMbTuneReturnsAtOnce) {
  player_.PlayTune(kClick);
  clock_.Advance(milliseconds(10));  // the click is still sounding
  MonoTime asked = clock_.Now();
  player_.PlayTune(kFarewell);
  EXPECT_EQ(clock_.Now(), asked);
  ASSERT_EQ(sink_.Records().size(), 17u);
  ExpectContiguousFrom(Start());  // queued behind the click, no gap
}

TEST_F(TunePlayerTest, ForegroundWaitsForTheQueueToEmpty) {
  player_.PlayTune(kFailure);
  MonoTime drained = player_.BusyUntil();
  player_.PlayTune("MF O3 G32");
  // The G waited for the whole failure tune, then began; the tune returned
  // as its closing silence began.
  const auto& r = sink_.Records();
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[8].start, drained);
  EXPECT_EQ(clock_.Now(), drained + TicksToNanos(31));
  EXPECT_EQ(r[9].start, clock_.Now());
}

TEST_F(TunePlayerTest, ForegroundAfterAnIdleQueueBeginsNow) {
  player_.PlayTune(kClick);
  clock_.Advance(milliseconds(500));
  MonoTime asked = clock_.Now();
  player_.PlayTune("MF ML O3 G32");
  EXPECT_EQ(sink_.Records().back().start, asked);
  EXPECT_EQ(clock_.Now(), asked);
}

TEST_F(TunePlayerTest, SettingsPersistFromTuneToTune) {
  player_.PlayTune(kFailure);
  EXPECT_EQ(player_.Settings().octave, 0);
  EXPECT_TRUE(player_.Settings().background);
  sink_.Clear();
  player_.PlayTune("G32");  // octave 0, background: no waiting
  EXPECT_EQ(sink_.Entries(), (std::vector<ToneEntry>{{98, 31}, {0, 4}}));
  EXPECT_EQ(clock_.Now(), Start());
  player_.PlayTune(kFarewell);
  EXPECT_EQ(player_.Settings().tempo, 140);
  EXPECT_EQ(player_.Settings().articulation, Articulation::kStaccato);
  EXPECT_EQ(clock_.Now(), Start());
}

TEST_F(TunePlayerTest, BackgroundWaitsOnlyForRoom) {
  // 300 legato notes of 18 ticks each: 256 may wait behind the sounding one.
  std::string tune = "MB ML L64";
  for (int i = 0; i < 300; ++i) tune += "C";
  int waits = 0;
  player_.SetWaitHook([&] { ++waits; });
  player_.PlayTune(tune);
  ASSERT_EQ(sink_.Records().size(), 300u);
  // Entry 300 found room when entry 44 began (entries 45 to 299 wait, 255).
  std::vector<ToneEntry> entries = sink_.Entries();
  EXPECT_EQ(clock_.Now(), After(entries, 43));
  EXPECT_EQ(waits, 43);
  ExpectContiguousFrom(Start());
}

TEST_F(TunePlayerTest, ExactlyAFullQueueNeedsNoWait) {
  std::string tune = "MB ML L64";
  for (int i = 0; i < 257; ++i) tune += "C";  // one sounding, 256 waiting
  player_.PlayTune(tune);
  EXPECT_EQ(clock_.Now(), Start());
  player_.PlayTune("C");
  EXPECT_EQ(clock_.Now(), Start() + TicksToNanos(18));
}

TEST_F(TunePlayerTest, WaitHookRunsBeforeEveryForegroundWait) {
  int waits = 0;
  std::vector<MonoTime> when;
  player_.SetWaitHook([&] {
    ++waits;
    when.push_back(clock_.Now());
  });
  player_.PlayTune("ML O3 G8 G8 G8");  // foreground, 3 notes
  EXPECT_EQ(waits, 2);                 // the first note needs no wait
  ASSERT_EQ(when.size(), 2u);
  EXPECT_EQ(when[0], Start());
  player_.PlayTune("MB O3 G32");
  EXPECT_EQ(waits, 2);  // background: no wait for room
  player_.PlayTune("MF O3 G32");
  EXPECT_EQ(waits, 3);  // waited for the queue to empty
}

TEST_F(TunePlayerTest, FaultRaisesErrorFiveAfterThePrecedingEntries) {
  try {
    player_.PlayTune("MB O3 G32 Z G32");
    FAIL() << "no error raised";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.Number(), kIllegalFunctionCall);
  }
  EXPECT_EQ(sink_.Entries(), (std::vector<ToneEntry>{{784, 31}, {0, 4}}));
  // A foreground fault: the notes before it were waited for.
  EXPECT_THROW(player_.PlayTune("MF ML C C O9"), NumberedError);
  EXPECT_EQ(sink_.Records().size(), 4u);
  EXPECT_EQ(clock_.Now(), sink_.Records().back().start);
}

TEST_F(TunePlayerTest, StopSilencesAndEmptiesTheQueue) {
  player_.PlayTune(kFailure);
  clock_.Advance(milliseconds(50));
  MonoTime stopped = clock_.Now();
  player_.Stop();
  ASSERT_EQ(sink_.Stops().size(), 1u);
  EXPECT_EQ(sink_.Stops()[0], stopped);
  EXPECT_EQ(player_.BusyUntil(), stopped);
  // The queue is empty: a foreground tune begins at once.
  player_.PlayTune("MF ML O3 G32");
  EXPECT_EQ(sink_.Records().back().start, stopped);
  EXPECT_EQ(clock_.Now(), stopped);
  // Stopping an idle player keeps BusyUntil in the past.
  clock_.Advance(milliseconds(500));
  player_.Stop();
  EXPECT_LT(player_.BusyUntil(), clock_.Now());
}

// A clock that wakes up late, like a loaded machine.
class LateClock : public VirtualClock {
 public:
  explicit LateClock(Nanos late) : late_(late) {}
  void SleepUntil(MonoTime when) override {
    if (when > Now()) VirtualClock::SleepUntil(when + late_);
  }

 private:
  Nanos late_;
};

TEST(TunePlayerLateness, SlightlyLateWakeUpsStillJoinTheNotes) {
  LateClock clock(milliseconds(3));
  RecordingSink sink;
  TunePlayer player(clock, sink);
  MonoTime start = clock.Now();
  player.PlayTune("ML O3 G8 G8 G8");
  MonoTime t = start;
  for (const auto& r : sink.Records()) {
    EXPECT_EQ(r.start, t);
    t += TicksToNanos(r.entry.ticks);
  }
}

TEST(TunePlayerLateness, AFarLateWakeUpBeginsWhenAwake) {
  LateClock clock(milliseconds(200));
  RecordingSink sink;
  TunePlayer player(clock, sink);
  MonoTime start = clock.Now();
  player.PlayTune("ML O3 G8 G8");
  ASSERT_EQ(sink.Records().size(), 2u);
  EXPECT_EQ(sink.Records()[1].start, start + TicksToNanos(145) + milliseconds(200));
}

}  // namespace
}  // namespace vaq
