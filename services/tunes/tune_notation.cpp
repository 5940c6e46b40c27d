/*
 * Turns a tune text into sound entries in two layers: a reader that hands out characters and
 * numbers, and an interpreter that handles one command at a time. Octave, length, tempo and mode
 * commands write straight into the caller's settings, where later notes of the same text read them
 * back. Notes pass through the frequency table and the tick arithmetic, then are split by
 * articulation. A command that returns false ends the run and keeps the entries gathered before
 * it.
 */
#include "services/tunes/tune_notation.h"

#include <array>
#include <optional>

namespace vaq {
namespace {

// Octave 6, C to B.
constexpr std::array<int, 12> kOctave6 = {4186, 4435, 4699, 4978, 5274, 5588,
                                          5920, 6272, 6645, 7040, 7459, 7902};
constexpr int kTicksPerWholeNoteMinute = 139776;
// No tune comes near this; more dots than a few would pass it.
constexpr int kMaxTicks = 65535;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Left-to-right reader over the text; blanks and ";" vanish wherever they stand.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() {
    Skip();
    return pos_ >= text_.size();
  }
  std::size_t Position() const { return pos_; }
  // The next character (upper case), or 0 at the end.
  char Peek() {
    Skip();
    return pos_ < text_.size() ? Upper(text_[pos_]) : '\0';
  }
  char Next() {
    char c = Peek();
    // At the end this returns 0 without moving, which no command accepts, so a cut-off command
    // such as a lone "M" is faulty.
    if (pos_ < text_.size()) ++pos_;
    return c;
  }
  // A run of digits: nullopt when none stands here. Sets `bad` for a number
  // of more than 4 digits (5 are accepted at the very end of the text).
  std::optional<int> Number(bool& bad) {
    if (!IsDigit(Peek())) return std::nullopt;
    int digits = 0;
    int value = 0;
    // Peek skips blanks between digits too, so "1 2" reads as 12. The limit of five digits keeps
    // value below 100000, far from overflow.
    while (IsDigit(Peek())) {
      if (++digits > 5) {
        bad = true;
        return std::nullopt;
      }
      value = value * 10 + (Next() - '0');
    }
    if (digits == 5 && !AtEnd()) {
      bad = true;
      return std::nullopt;
    }
    return value;
  }
  int Dots() {
    int dots = 0;
    while (Peek() == '.') {
      Next();
      ++dots;
    }
    return dots;
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == ';')) ++pos_;
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Semitone of a note letter from C.
int LetterSemitone(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    default:  // 'B'
      return 11;
  }
}

class Interpreter {
 public:
  Interpreter(std::string_view text, TuneSettings& settings) : reader_(text), s_(settings) {}

  ParsedTune Run() {
    while (!reader_.AtEnd()) {
      // AtEnd has already skipped the blanks, so this is the command's own first character. A
      // fault further inside the command still reports this position.
      std::size_t at = reader_.Position();
      if (!Command()) {
        result_.faulty = true;
        result_.fault_position = at;
        break;
      }
    }
    return std::move(result_);
  }

 private:
  // A required number within [low, high]; nullopt when missing or out of range.
  std::optional<int> Required(int low, int high) {
    bool bad = false;
    auto n = reader_.Number(bad);
    if (bad || !n || *n < low || *n > high) return std::nullopt;
    return n;
  }

  void Queue(int frequency, int ticks) {
    // Each entry carries the mode in force now, so a later "MB" or "MF" leaves the entries before
    // it as they were.
    result_.steps.push_back(TuneStep{ToneEntry{frequency, ticks}, s_.background});
  }

  // A note split by the articulation into its sounding and silent parts.
  void QueueNote(int frequency, int ticks) {
    int sounding = ticks;
    int silent = 0;
    if (s_.articulation == Articulation::kNormal) {
      // Each part is truncated on its own: 291 ticks give 254 sounding and 36 silent, one tick
      // less than the whole.
      sounding = ticks * 7 / 8;
      silent = ticks / 8;
    } else if (s_.articulation == Articulation::kStaccato) {
      sounding = ticks * 3 / 4;
      silent = ticks / 4;
    }
    // A single tick would truncate to 0 sounding ticks, so it is raised to 1.
    Queue(frequency, sounding == 0 ? 1 : sounding);
    if (silent > 0) Queue(0, silent);
  }

  bool Command() {
    char c = reader_.Next();
    switch (c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        return Note(c);
      case 'O':
        return Set(s_.octave, 0, 6);
      case 'L':
        return Set(s_.length, 1, 64);
      case 'T':
        return Set(s_.tempo, 32, 255);
      case 'P':
        return Pause();
      case 'N':
        return NoteNumber();
      case 'M':
        return Mode();
      default:
        return false;
    }
  }

  bool Set(int& setting, int low, int high) {
    // The setting is written only after the range check, so a faulty command leaves the old value.
    auto n = Required(low, high);
    if (!n) return false;
    setting = *n;
    return true;
  }

  bool Note(char letter) {
    int semitone = LetterSemitone(letter);
    char sign = reader_.Peek();
    if (sign == '#' || sign == '+') {
      // Refusing these signs also keeps semitone within 0 to 11, the range of the frequency table.
      if (letter == 'B' || letter == 'E') return false;
      reader_.Next();
      ++semitone;
    } else if (sign == '-') {
      if (letter == 'C' || letter == 'F') return false;
      reader_.Next();
      --semitone;
    }
    bool bad = false;
    int length = reader_.Number(bad).value_or(0);
    // Number gives nullopt both for no digits and for too many; only `bad` tells them apart. No
    // digits, or 0, means the default length.
    if (bad || length > 64) return false;
    if (length == 0) length = s_.length;
    return Sound(NoteFrequency(semitone, s_.octave), length, reader_.Dots());
  }

  bool Pause() {
    auto n = Required(0, 64);
    if (!n) return false;
    int dots = reader_.Dots();
    // "P0" queues nothing, but its dots were read first so they are not taken for the next
    // command.
    if (*n == 0) return true;
    int ticks = NoteTicks(s_.tempo, *n, dots);
    if (ticks > kMaxTicks) return false;
    if (ticks > 0) Queue(0, ticks);
    return true;
  }

  bool NoteNumber() {
    auto n = Required(0, 84);
    if (!n) return false;
    int dots = reader_.Dots();
    // "N0" is a silence of the default length, queued whole without the articulation split.
    if (*n == 0) {
      int ticks = NoteTicks(s_.tempo, s_.length, dots);
      if (ticks > kMaxTicks) return false;
      if (ticks > 0) Queue(0, ticks);
      return true;
    }
    // Number 1 is C of octave 0; 84 gives 83 % 12 = 11 and 83 / 12 = 6, B of octave 6.
    return Sound(NoteFrequency((*n - 1) % 12, (*n - 1) / 12), s_.length, dots);
  }

  bool Sound(int frequency, int length, int dots) {
    int ticks = NoteTicks(s_.tempo, length, dots);
    if (ticks > kMaxTicks) return false;
    if (ticks > 0) QueueNote(frequency, ticks);
    return true;
  }

  bool Mode() {
    switch (reader_.Next()) {
      case 'F':
        s_.background = false;
        return true;
      case 'B':
        s_.background = true;
        return true;
      case 'N':
        s_.articulation = Articulation::kNormal;
        return true;
      case 'S':
        s_.articulation = Articulation::kStaccato;
        return true;
      case 'L':
        s_.articulation = Articulation::kLegato;
        return true;
      default:
        return false;
    }
  }

  Reader reader_;
  TuneSettings& s_;
  ParsedTune result_;
};

}  // namespace

ParsedTune ParseTune(std::string_view text, TuneSettings& settings) {
  return Interpreter(text, settings).Run();
}

int NoteFrequency(int semitone, int octave) {
  int f6 = kOctave6[static_cast<std::size_t>(semitone)];
  int shift = 6 - octave;
  if (shift == 0) return f6;
  // The last bit shifted out does the rounding. C in octave 4: 4186 >> 2 is 1046, and the bit from
  // 4186 >> 1 = 2093 is 1, giving 1047. Shift 0 has returned above because shift - 1 would be
  // negative.
  return (f6 >> shift) + ((f6 >> (shift - 1)) & 1);
}

int NoteTicks(int tempo, int length, int dots) {
  int ticks = kTicksPerWholeNoteMinute / (tempo * length);
  if (ticks == 0) return 0;
  // Tempo 120 and length 4 give 291 ticks, one dot 436, two dots 654. Stopping once past kMaxTicks
  // keeps many dots from overflowing, and the callers reject the result.
  for (int i = 0; i < dots && ticks <= kMaxTicks; ++i) ticks = ticks * 3 / 2;
  return ticks;
}

int TimerDivisor(int frequency) { return frequency > 0 ? 1193180 / frequency : 0; }

// The whole-number divisor shifts the pitch a little: 440 gives divisor 2711, which sounds at
// about 440.13 Hz. A divisor of 0 gives 0.0 instead of a division by zero.
double SoundingFrequency(int frequency) {
  int divisor = TimerDivisor(frequency);
  return divisor > 0 ? 1193182.0 / divisor : 0.0;
}

}  // namespace vaq
