#include "services/tunes/tune_player.h"

#include <algorithm>
#include <deque>

#include "services/errors/errors.h"

namespace vaq {
namespace {

constexpr long kTimerHz = 1193182;
constexpr long kTimerCountsPerTick = 2048;

// A foreground entry that the player woke up slightly late for still begins
// where the one before it ended, so the notes of a tune join without gaps.
// The sinks render far enough behind the clock to take this lateness.
constexpr Nanos kJoinWindow = std::chrono::milliseconds(20);

}  // namespace

Nanos TicksToNanos(long ticks) {
  long counts = ticks * kTimerCountsPerTick;
  long whole = counts / kTimerHz;
  long rest = counts % kTimerHz;
  return Nanos(whole * 1'000'000'000L + (rest * 1'000'000'000L + kTimerHz / 2) / kTimerHz);
}

struct TunePlayer::Impl {
  Impl(Clock& c, AudioSink& s) : clock(c), sink(s), busy_until(c.Now()) {}

  // Entries that have not begun by `now` are the queue.
  void Prune(MonoTime now) {
    while (!waiting.empty() && waiting.front() <= now) waiting.pop_front();
  }

  void Wait(MonoTime until) {
    if (hook) hook();
    clock.SleepUntil(until);
  }

  void Queue(const TuneStep& step) {
    MonoTime now = clock.Now();
    MonoTime start = now;
    if (step.background) {
      Prune(now);
      while (waiting.size() >= kQueueSize) {
        Wait(waiting.front());
        now = clock.Now();
        Prune(now);
      }
      start = std::max(now, busy_until);
    } else if (busy_until > now) {
      // Wait until the queue is empty and the sounding entry has ended.
      MonoTime intended = busy_until;
      Wait(intended);
      now = clock.Now();
      start = now - intended <= kJoinWindow ? intended : now;
      Prune(now);
    }
    sink.Play(step.entry, start);
    busy_until = start + TicksToNanos(step.entry.ticks);
    if (start > now) waiting.push_back(start);
  }

  Clock& clock;
  AudioSink& sink;
  TuneSettings settings;
  std::deque<MonoTime> waiting;  // start times of queued entries, in order
  MonoTime busy_until;
  std::function<void()> hook;
};

TunePlayer::TunePlayer(Clock& clock, AudioSink& sink)
    : impl_(std::make_shared<Impl>(clock, sink)) {}

void TunePlayer::PlayTune(std::string_view tune) {
  ParsedTune parsed = ParseTune(tune, impl_->settings);
  for (const TuneStep& step : parsed.steps) impl_->Queue(step);
  if (parsed.faulty) RaiseError(kIllegalFunctionCall);
}

void TunePlayer::Stop() {
  MonoTime now = impl_->clock.Now();
  impl_->sink.StopAt(now);
  impl_->waiting.clear();
  impl_->busy_until = std::min(impl_->busy_until, now);
}

MonoTime TunePlayer::BusyUntil() const { return impl_->busy_until; }

void TunePlayer::SetWaitHook(std::function<void()> hook) { impl_->hook = std::move(hook); }

const TuneSettings& TunePlayer::Settings() const { return impl_->settings; }

}  // namespace vaq
