// The tune notation: commands read from a tune text, turned into the entries
// of the note queue. Pure functions, no sound and no time.
#pragma once

#include <string_view>
#include <vector>

namespace vaq {

// One sound entry: a frequency in hertz (0 = silence) for a number of ticks.
// One tick is 2048/1193182 s.
struct ToneEntry {
  int frequency = 0;
  int ticks = 0;
  bool operator==(const ToneEntry&) const = default;
};

enum class Articulation { kNormal, kStaccato, kLegato };

// The player's settings. They last from tune to tune for the whole run.
struct TuneSettings {
  int tempo = 120;  // quarter notes per minute, 32 to 255
  int length = 4;   // default length, 1 to 64
  int octave = 4;   // 0 to 6
  Articulation articulation = Articulation::kNormal;
  bool background = false;  // "MB" sets it, "MF" clears it
  bool operator==(const TuneSettings&) const = default;
};

// An entry together with the mode in force when it was read.
struct TuneStep {
  ToneEntry entry;
  bool background = false;
  bool operator==(const TuneStep&) const = default;
};

// What a tune text gives: its entries in order and, when a command is faulty,
// the position (0-based) of the faulty command. The entries before the fault
// are complete and are still to be played.
struct ParsedTune {
  std::vector<TuneStep> steps;
  bool faulty = false;
  std::size_t fault_position = 0;
};

// Reads the whole text. The settings are changed by every command read before
// a fault, exactly as if the tune had been played up to there.
ParsedTune ParseTune(std::string_view text, TuneSettings& settings);

// The frequency of semitone 0 (C) to 11 (B) in octave 0 to 6: the octave-6
// table halved and rounded half up.
int NoteFrequency(int semitone, int octave);

// Ticks of one note or silence: 139776 div (tempo x length), then x3 div 2
// for every dot. 0 means nothing is played.
int NoteTicks(int tempo, int length, int dots);

// The PC timer divisor that drives the speaker at a frequency.
int TimerDivisor(int frequency);

// The frequency that divisor really produces (the timer runs at 1193182 Hz).
double SoundingFrequency(int frequency);

}  // namespace vaq
