// Turns the bytes a terminal sends into keys in the PC form that PollKey
// returns: one character, or code 0 followed by the PC scan code.
//
// Pure: bytes and their arrival time go in, keys come out; no terminal, no
// clock. Understood: xterm (CSI and SS3 forms, with modifiers such as
// ESC [ 1 ; 5 A), tmux and screen, the Linux console (ESC [ [ A for F1),
// rxvt (ESC [ 7 ~, ESC O a, shifted forms ending in $ ^ @), the keypad in
// application mode (ESC O p .. ESC O y are the digits, ESC O M is Enter),
// and Alt with a letter or digit sent as an ESC prefix.
//
// - DEL (127) and BS (8) are Backspace 8; CR and LF are Enter 13 (an LF
//   directly after a CR is the same Enter); NUL is the PC's Ctrl-@ (0, 3).
// - A lone ESC becomes the Esc key 50 ms after it arrived when nothing
//   followed; Deadline() tells when, and Advance(now) decides.
// - Sequences the decoder does not know are swallowed whole, never passed on
//   as characters.
// - Bytes 128 and above are UTF-8 (or Latin-1 when so constructed): a
//   character that code page 437 holds becomes its CP437 code (U+00E9 gives
//   130); any other character, and malformed UTF-8, is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "services/clock/clock.h"
#include "services/text/text.h"

namespace vaq {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of an escape sequence.
  static constexpr std::chrono::milliseconds kEscTimeout{50};

  enum class Input { kUtf8, kLatin1 };
  explicit KeyDecoder(Input input = Input::kUtf8) : input_(input) {}

  // Bytes read from the terminal at `now`. A sequence left unfinished longer
  // than kEscTimeout before `now` is settled first (as Advance does).
  void Feed(std::string_view bytes, MonoTime now);
  // Settles an unfinished sequence whose deadline has passed: a lone ESC
  // becomes the Esc key, anything longer is dropped.
  void Advance(MonoTime now);
  // The next decoded key, oldest first.
  std::optional<Text> Next();
  // When Advance should be called to settle an unfinished sequence.
  std::optional<MonoTime> Deadline() const;
  // Decoded keys not yet taken.
  std::size_t Ready() const { return keys_.size(); }

 private:
  enum class State { kGround, kEsc, kCsi, kCsiLinux, kSs3, kUtf8 };

  void Byte(std::uint8_t b, MonoTime now);
  void Ground(std::uint8_t b, MonoTime now);
  // One parameter byte of a CSI or SS3 sequence, up to the limit.
  void Collect(std::uint8_t b);
  void Emit(Text key) { keys_.push_back(std::move(key)); }
  void EmitCodePoint(std::uint32_t code_point);
  void DispatchCsi(std::uint8_t final_byte);
  void DispatchSs3(std::uint8_t final_byte);
  void Reset();

  Input input_;
  State state_ = State::kGround;
  MonoTime since_{};  // arrival of the ESC that opened the unfinished sequence
  std::string params_;
  bool overflow_ = false;  // the parameters ran past their limit: drop the sequence
  std::uint32_t code_point_ = 0;
  int utf8_left_ = 0;
  int utf8_length_ = 0;
  bool after_cr_ = false;
  std::deque<Text> keys_;
};

}  // namespace vaq
