/*
 * Picks the program's sink: VAQ_SOUND set to "off" in any letter case, or no ALSA sink, gives a
 * silent one, never a null pointer.
 */
#include <strings.h>

#include <cstdlib>

#include "services/tunes/tune_player.h"
#ifdef VAQ_HAVE_ALSA
#include "services/tunes/alsa_sink.h"
#endif

namespace vaq {

std::unique_ptr<AudioSink> OpenSystemAudio() {
  const char* sound = std::getenv("VAQ_SOUND");
  if (sound != nullptr && strcasecmp(sound, "off") == 0) return std::make_unique<SilentSink>();
#ifdef VAQ_HAVE_ALSA
  if (auto sink = OpenAlsaAudio("default")) return sink;
#endif
  return std::make_unique<SilentSink>();
}

}  // namespace vaq
