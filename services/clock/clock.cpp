#include "services/clock/clock.h"

#include <ctime>
#include <thread>

namespace vaq {
namespace {

WallTime FromNanosOfDay(Nanos t) {
  using namespace std::chrono;
  auto day = duration_cast<nanoseconds>(hours(24)).count();
  auto ns = t.count() % day;
  if (ns < 0) ns += day;
  WallTime w;
  w.hours = static_cast<int>(ns / 3'600'000'000'000LL);
  w.minutes = static_cast<int>(ns / 60'000'000'000LL % 60);
  w.seconds = static_cast<int>(ns / 1'000'000'000LL % 60);
  w.hundredths = static_cast<int>(ns / 10'000'000LL % 100);
  return w;
}

}  // namespace

MonoTime SystemClock::Now() { return std::chrono::steady_clock::now(); }

WallTime SystemClock::TimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  return WallTime{local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ts.tv_nsec / 10'000'000)};
}

void SystemClock::SleepUntil(MonoTime when) { std::this_thread::sleep_until(when); }

VirtualClock::VirtualClock(WallTime start)
    : start_of_day_(std::chrono::hours(start.hours) + std::chrono::minutes(start.minutes) +
                    std::chrono::seconds(start.seconds) +
                    std::chrono::milliseconds(start.hundredths * 10)) {}

WallTime VirtualClock::TimeOfDay() {
  return FromNanosOfDay(start_of_day_ + now_.time_since_epoch());
}

}  // namespace vaq
