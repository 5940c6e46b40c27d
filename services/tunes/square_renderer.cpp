/*
 * Turns timed entries into samples of a square wave. Tones are placed on a timeline of sample
 * indexes counted from the origin, and rendering consumes it from the front as its position moves
 * on. Tones must be added in time order, because Render looks only at the front one.
 */
#include "services/tunes/square_renderer.h"

#include <cmath>

#include "services/tunes/tune_player.h"

namespace vaq {

SquareRenderer::SquareRenderer(MonoTime origin, int rate, std::int16_t amplitude)
    : origin_(origin), rate_(rate), amplitude_(amplitude) {}

long SquareRenderer::SampleAt(MonoTime t) const {
  long ns = std::chrono::duration_cast<Nanos>(t - origin_).count();
  if (ns <= 0) return 0;
  // Seconds and the rest apart, so a long run cannot overflow.
  constexpr long kSecond = 1'000'000'000L;
  return ns / kSecond * rate_ + (ns % kSecond * rate_ + kSecond / 2) / kSecond;
}

void SquareRenderer::Add(const ToneEntry& entry, MonoTime start) {
  if (entry.frequency <= 0 || entry.ticks <= 0) return;  // silence is the default
  long first = SampleAt(start);
  // Both ends are rounded from moments, not from a length, so an entry starting where the last one
  // ended shares its sample boundary.
  long end = SampleAt(start + TicksToNanos(entry.ticks));
  if (end <= rendered_ || end <= first) return;
  tones_.push_back(Tone{SoundingFrequency(entry.frequency), first, end});
}

void SquareRenderer::StopAt(MonoTime at) {
  long cut = SampleAt(at);
  while (!tones_.empty() && tones_.back().start >= cut) tones_.pop_back();
  for (Tone& t : tones_) {
    if (t.end > cut) t.end = cut;
  }
}

void SquareRenderer::Render(std::int16_t* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    long i = rendered_ + static_cast<long>(k);
    while (!tones_.empty() && tones_.front().end <= i) tones_.pop_front();
    std::int16_t value = 0;
    if (!tones_.empty() && tones_.front().start <= i) {
      const Tone& t = tones_.front();
      // Count half periods from the tone's own start: even ones high, odd ones low.
      double halves = std::floor(static_cast<double>(i - t.start) * 2.0 * t.frequency / rate_);
      // With t.frequency 441 and rate 44100, halves is the offset / 50: offsets 0 to 49 are high,
      // 50 to 99 low.
      value = std::fmod(halves, 2.0) < 1.0 ? amplitude_ : static_cast<std::int16_t>(-amplitude_);
      sounded_until_ = i + 1;
    }
    out[k] = value;
  }
  rendered_ += static_cast<long>(n);
}

}  // namespace vaq
