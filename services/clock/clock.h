// Time: a monotonic clock for delays and tunes, and the time of day.
// Programs and services take a Clock&, so tests can run them on virtual time
// (tests/support/virtual_clock.h).
#pragma once

#include <chrono>

namespace vaq {

using MonoTime = std::chrono::steady_clock::time_point;
using Nanos = std::chrono::nanoseconds;

struct WallTime {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime Now() = 0;
  virtual WallTime TimeOfDay() = 0;
  // Blocks (really or virtually) until the given moment; never spins.
  virtual void SleepUntil(MonoTime when) = 0;
  void SleepFor(Nanos duration) { SleepUntil(Now() + duration); }
};

// The machine's clocks.
class SystemClock : public Clock {
 public:
  MonoTime Now() override;
  WallTime TimeOfDay() override;
  void SleepUntil(MonoTime when) override;
};

}  // namespace vaq
