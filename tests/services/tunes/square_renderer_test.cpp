/*
 * Checks rendered audio by its shape: samples are cut into alternating stretches of zero and
 * nonzero values, whose lengths and sign changes show where a tone lies and how fast it swings.
 * Tests add tones at times counted from a common origin, then render. Successive renders continue
 * where the last one ended, so expected lengths subtract the samples already taken.
 */
#include "services/tunes/square_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/tunes/tune_player.h"

namespace vaq {
namespace {

using std::chrono::milliseconds;

constexpr int kRate = 44100;

struct Run {
  bool sounding;
  long length;
  int crossings;  // sign changes inside the run
};

std::vector<Run> Runs(const std::vector<std::int16_t>& s) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool sounding = s[i] != 0;
    if (runs.empty() || runs.back().sounding != sounding) runs.push_back({sounding, 0, 0});
    // Only neighbours that are both nonzero count, so the step from silence into a tone adds no
    // crossing.
    if (sounding && i > 0 && s[i - 1] != 0 && (s[i - 1] > 0) != (s[i] > 0)) ++runs.back().crossings;
    ++runs.back().length;
  }
  return runs;
}

class SquareRendererTest : public ::testing::Test {
 protected:
  std::vector<std::int16_t> Render(std::size_t n) {
    std::vector<std::int16_t> out(n);
    r_.Render(out.data(), n);
    return out;
  }
  // Must stay declared before r_, which is initialised from it.
  MonoTime origin_{};
  SquareRenderer r_{origin_, kRate, 8192};
};

TEST_F(SquareRendererTest, ToneAtItsSamplesWithItsFrequency) {
  MonoTime start = origin_ + milliseconds(10);
  r_.Add({784, 291}, start);  // 0.4995 s
  auto runs = Runs(Render(kRate));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].length, 441);
  EXPECT_EQ(runs[1].length, r_.SampleAt(start + TicksToNanos(291)) - 441);
  // 784.47 Hz for 0.4995 s: 2 * 391.8 half periods.
  EXPECT_NEAR(runs[1].crossings, 2 * 784.47 * 0.4995, 2);
  EXPECT_EQ(r_.Rendered(), kRate);
}

TEST_F(SquareRendererTest, SilentEntriesAndGapsAreZero) {
  r_.Add({784, 31}, origin_);
  r_.Add({0, 4}, origin_ + TicksToNanos(31));
  r_.Add({98, 63}, origin_ + TicksToNanos(35));
  auto runs = Runs(Render(kRate / 2));
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(runs[0].sounding);
  // 31 ticks come to about 2346.5 samples, so rounding at the edges may shift a length by one.
  EXPECT_NEAR(static_cast<double>(runs[0].length), 31 * 2048.0 / 1193182 * kRate, 1);
  EXPECT_NEAR(static_cast<double>(runs[1].length), 4 * 2048.0 / 1193182 * kRate, 1);
  EXPECT_NEAR(static_cast<double>(runs[2].length), 63 * 2048.0 / 1193182 * kRate, 1);
  EXPECT_FALSE(runs[3].sounding);
}

TEST_F(SquareRendererTest, StopCutsTheSoundingToneAndDropsLaterOnes) {
  r_.Add({784, 291}, origin_);
  r_.Add({1047, 291}, origin_ + TicksToNanos(291));
  Render(100);
  r_.StopAt(origin_ + milliseconds(100));
  auto runs = Runs(Render(kRate));
  ASSERT_EQ(runs.size(), 2u);
  // 100 ms is sample 4410, and the first render already took 100 of those.
  EXPECT_EQ(runs[0].length, 4410 - 100);
  EXPECT_FALSE(runs[1].sounding);
  EXPECT_EQ(r_.SoundedUntil(), 4410);
}

TEST_F(SquareRendererTest, PartBeforeTheRenderedSamplesIsLost) {
  Render(441);  // 10 ms of silence already gone
  r_.Add({784, 31}, origin_);
  r_.Add({784, 2}, origin_);  // wholly in the past: dropped
  auto runs = Runs(Render(kRate / 10));
  ASSERT_EQ(runs.size(), 2u);
  // The tone ends near sample 2346, so about 1905 samples remain after the 441 already rendered.
  EXPECT_EQ(runs[0].length, r_.SampleAt(origin_ + TicksToNanos(31)) - 441);
}

TEST_F(SquareRendererTest, SampleIndexOfLongRuns) {
  EXPECT_EQ(r_.SampleAt(origin_ - milliseconds(5)), 0);
  // Thirty days in nanoseconds times 44100 exceeds 64 bits, so a plain product would overflow.
  EXPECT_EQ(r_.SampleAt(origin_ + std::chrono::hours(24 * 30)), 44100L * 3600 * 24 * 30);
}

}  // namespace
}  // namespace vaq
