/*
 * Reads the machine's clocks: steady time for waits, which setting the wall clock does not shift,
 * and local time of day.
 */
#include "services/clock/clock.h"

#include <ctime>
#include <thread>

namespace vaq {

MonoTime SystemClock::Now() { return std::chrono::steady_clock::now(); }

WallTime SystemClock::TimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  // Cut, not rounded: 129,999,999 ns gives 12 hundredths.
  return WallTime{local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ts.tv_nsec / 10'000'000)};
}

void SystemClock::SleepUntil(MonoTime when) { std::this_thread::sleep_until(when); }

}  // namespace vaq
