// A timeline of entries rendered as 16-bit mono samples: a square wave at each
// entry's sounding frequency, silence between. Pure: no device, no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "services/clock/clock.h"
#include "services/tunes/tune_notation.h"

namespace vaq {

class SquareRenderer {
 public:
  // Sample 0 is the moment `origin`.
  SquareRenderer(MonoTime origin, int rate, std::int16_t amplitude);

  // The sample index of a moment (0 for moments before the origin).
  long SampleAt(MonoTime t) const;
  // Samples rendered so far.
  long Rendered() const { return rendered_; }
  // One past the last sounding sample rendered so far (0 when none).
  long SoundedUntil() const { return sounded_until_; }

  // Entries come in time order. Any part that lies before Rendered() is lost.
  void Add(const ToneEntry& entry, MonoTime start);
  // Silence from `at` on: later entries are dropped, a sounding one is cut.
  void StopAt(MonoTime at);
  // Writes the next n samples and moves on.
  void Render(std::int16_t* out, std::size_t n);

 private:
  struct Tone {
    double frequency;
    long start;
    long end;
  };
  MonoTime origin_;
  int rate_;
  std::int16_t amplitude_;
  long rendered_ = 0;
  long sounded_until_ = 0;
  std::deque<Tone> tones_;
};

}  // namespace vaq
