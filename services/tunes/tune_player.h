// Tunes: the notation parsed into queue entries, the player with settings
// that last from tune to tune, and the sink that makes them heard.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "services/clock/clock.h"
#include "services/tunes/tune_notation.h"

namespace vaq {

// The length of `ticks` player ticks (2048/1193182 s each), rounded to the
// nearest nanosecond.
Nanos TicksToNanos(long ticks);

// Where entries are heard. The player decides when each entry starts (from
// the monotonic clock); the sink renders that timeline.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // The entry sounds from `start` for its ticks.
  virtual void Play(const ToneEntry& entry, MonoTime start) = 0;
  // Silence from `at` on; entries not yet begun are dropped.
  virtual void StopAt(MonoTime at) = 0;
};

// A sink that sounds nothing (sound off, or no device).
class SilentSink : public AudioSink {
 public:
  void Play(const ToneEntry&, MonoTime) override {}
  void StopAt(MonoTime) override {}
};

// The ALSA default device, or a SilentSink when none opens or VAQ_SOUND=off.
// Open it once per run, and play to it on a SystemClock (its start times are
// on the monotonic clock). Destroying it ends the sound at that moment.
std::unique_ptr<AudioSink> OpenSystemAudio();

class TunePlayer {
 public:
  // Background mode holds this many entries waiting to sound (the entry that
  // is sounding is not counted).
  static constexpr std::size_t kQueueSize = 256;

  TunePlayer(Clock& clock, AudioSink& sink);
  // Plays or queues the tune; error 5 for a fault, after the entries before it.
  // Foreground: returns when the tune's last entry has begun. Background:
  // returns once every entry is queued, waiting only for room.
  void PlayTune(std::string_view tune);
  // Ctrl-Break and the end of the program: silence now, empty the queue.
  void Stop();
  // When the last queued entry ends (now or earlier when the queue is empty).
  MonoTime BusyUntil() const;
  // Called before the player waits, so the program can show its screen.
  void SetWaitHook(std::function<void()> hook);
  // The settings as the last tune left them.
  const TuneSettings& Settings() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vaq
