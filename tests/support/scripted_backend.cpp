/*
 * Replays queued keys and steps in order against a virtual clock. Queueing stamps each entry with
 * the current time, and NextKey sleeps the clock forward to the front entry's ready time or to the
 * end of the wait, whichever is first. Presented screens and call counts are kept for tests to
 * inspect.
 */
#include "tests/support/scripted_backend.h"

#include <algorithm>
#include <utility>

namespace vaq {

ScriptedBackend::ScriptedBackend(VirtualClock& clock, Nanos idle_limit)
    : clock_(clock), idle_limit_(idle_limit), last_taken_(clock.Now()), idle_since_(clock.Now()) {}

void ScriptedBackend::QueueKey(Text key, Nanos delay) {
  script_.push_back(Entry{std::move(key), delay, clock_.Now(), {}});
}

void ScriptedBackend::QueueChars(std::string_view chars, Nanos delay) {
  for (char ch : chars) QueueKey(Text(1, ch), delay);
}

void ScriptedBackend::QueueStep(std::function<void()> step, Nanos delay) {
  script_.push_back(Entry{{}, delay, clock_.Now(), std::move(step)});
}

void ScriptedBackend::Start() { ++starts_; }

void ScriptedBackend::Present(const ScreenModel& screen) {
  ++presents_;
  last_presented_ = screen;
}

void ScriptedBackend::End(const ScreenModel& screen) {
  ++ends_;
  end_screen_ = screen;
}

MonoTime ScriptedBackend::ReadyAt(const Entry& entry) const {
  // An entry queued at 5 s after a key taken at 2 s, with a 100 ms delay, is ready at 5.1 s.
  return std::max(entry.queued_at, last_taken_) + entry.delay;
}

Text ScriptedBackend::NextKey(std::chrono::milliseconds wait) {
  const MonoTime until = clock_.Now() + wait;
  while (!script_.empty()) {
    MonoTime ready = ReadyAt(script_.front());
    // The entry stays queued for a later call; one ready exactly at the deadline is still
    // delivered.
    if (ready > until) {
      clock_.SleepUntil(until);
      return {};
    }
    clock_.SleepUntil(ready);
    // Taken off the queue before it runs, since a step may append to script_.
    Entry entry = std::move(script_.front());
    script_.pop_front();
    last_taken_ = clock_.Now();
    if (script_.empty()) idle_since_ = last_taken_;
    if (entry.step) {
      entry.step();  // may queue more entries
      continue;
    }
    taken_.push_back(entry.key);
    return entry.key;
  }
  clock_.SleepUntil(until);
  // Idle time runs from when the script last emptied, or from construction, and must exceed the
  // limit.
  if (clock_.Now() - idle_since_ > idle_limit_) {
    throw ScriptExhausted("the program still waits for keys after the script ended (" +
                          std::to_string(taken_.size()) + " keys taken)");
  }
  return {};
}

}  // namespace vaq
