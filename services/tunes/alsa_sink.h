// Entries heard through an ALSA device: S16_LE mono 44100 Hz, fed by a render
// thread that paces itself by the monotonic clock, not by the device.
#pragma once

#include <memory>
#include <string>

#include "services/tunes/tune_player.h"

namespace vaq {

// Keeps alsa-lib's own messages off the screen (they would go to stderr).
void QuietAlsaMessages();

// Opens the named device ("default" for the system's). Returns nullptr, and
// the reason in *why when given, if it does not open. A device that fails
// later only falls silent.
std::unique_ptr<AudioSink> OpenAlsaAudio(const std::string& device, std::string* why = nullptr);

}  // namespace vaq
