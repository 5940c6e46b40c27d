/*
 * Gives a time of day by adding the virtual time elapsed to the starting offset and wrapping at
 * midnight.
 */
#include "tests/support/virtual_clock.h"

namespace vaq {
namespace {

WallTime FromNanosOfDay(Nanos t) {
  using namespace std::chrono;
  auto day = duration_cast<nanoseconds>(hours(24)).count();
  auto ns = t.count() % day;
  // The remainder keeps the sign of t, so -1 s becomes 23:59:59 here.
  if (ns < 0) ns += day;
  WallTime w;
  w.hours = static_cast<int>(ns / 3'600'000'000'000LL);
  w.minutes = static_cast<int>(ns / 60'000'000'000LL % 60);
  w.seconds = static_cast<int>(ns / 1'000'000'000LL % 60);
  w.hundredths = static_cast<int>(ns / 10'000'000LL % 100);
  return w;
}

}  // namespace

VirtualClock::VirtualClock(WallTime start)
    : start_of_day_(std::chrono::hours(start.hours) + std::chrono::minutes(start.minutes) +
                    std::chrono::seconds(start.seconds) +
                    std::chrono::milliseconds(start.hundredths * 10)) {}

WallTime VirtualClock::TimeOfDay() {
  // now_ starts at its epoch: from 23:59:59.60, advancing 500 ms gives 00:00:00.10.
  return FromNanosOfDay(start_of_day_ + now_.time_since_epoch());
}

}  // namespace vaq
