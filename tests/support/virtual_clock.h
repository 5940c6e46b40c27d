// Virtual time for tests: starts at a given time of day and moves only when
// slept on or advanced.
#pragma once

#include "services/clock/clock.h"

namespace vaq {

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(WallTime start = {12, 0, 0, 0});
  MonoTime Now() override { return now_; }
  WallTime TimeOfDay() override;
  void SleepUntil(MonoTime when) override {
    if (when > now_) now_ = when;
  }
  void Advance(Nanos duration) { now_ += duration; }

 private:
  MonoTime now_{};
  Nanos start_of_day_{};
};

}  // namespace vaq
