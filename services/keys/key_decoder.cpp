#include "services/keys/key_decoder.h"

#include <charconv>

#include "services/text/cp437.h"
#include "services/text/pc_keys.h"

namespace vaq {
namespace {

// Longest parameter string kept; real keys send a handful of bytes.
constexpr std::size_t kMaxParams = 16;

enum class Named { kNone, kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel, kF };

// PC scan codes of a key alone, with Shift, with Ctrl and with Alt.
struct Scans {
  int plain, shift, ctrl, alt;
};

Scans ScansOf(Named key, int f) {
  switch (key) {
    case Named::kHome:
      return {71, 71, 119, 151};
    case Named::kUp:
      return {72, 72, 141, 152};
    case Named::kPgUp:
      return {73, 73, 132, 153};
    case Named::kLeft:
      return {75, 75, 115, 155};
    case Named::kRight:
      return {77, 77, 116, 157};
    case Named::kEnd:
      return {79, 79, 117, 159};
    case Named::kDown:
      return {80, 80, 145, 160};
    case Named::kPgDn:
      return {81, 81, 118, 161};
    case Named::kIns:
      return {82, 82, 146, 162};
    case Named::kDel:
      return {83, 83, 147, 163};
    case Named::kF:
      if (f <= 10) return {58 + f, 83 + f, 93 + f, 103 + f};
      return {122 + f, 124 + f, 126 + f, 128 + f};  // F11 133..139, F12 134..140
    case Named::kNone:
      break;
  }
  return {0, 0, 0, 0};
}

// xterm modifier bits (parameter minus 1): 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

Text KeyText(Named key, int f, int modifiers) {
  Scans s = ScansOf(key, f);
  int scan = s.plain;
  if (modifiers & (kAlt | kMeta)) {
    scan = s.alt;
  } else if (modifiers & kCtrl) {
    scan = s.ctrl;
  } else if (modifiers & kShift) {
    scan = s.shift;
  }
  return pc::Extended(scan);
}

// The numbers of a parameter string "1;5": missing ones read as `fallback`.
int Param(std::string_view params, int index, int fallback) {
  for (int i = 0; i < index; ++i) {
    auto semi = params.find(';');
    if (semi == std::string_view::npos) return fallback;
    params.remove_prefix(semi + 1);
  }
  params = params.substr(0, params.find(';'));
  int value = 0;
  auto [end, ec] = std::from_chars(params.data(), params.data() + params.size(), value);
  if (ec != std::errc() || end != params.data() + params.size() || params.empty()) {
    return fallback;
  }
  return value;
}

int Modifiers(std::string_view params, int index) {
  int m = Param(params, index, 1) - 1;
  return m < 0 ? 0 : m;
}

Named CursorFinal(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return Named::kUp;
    case 'B':
      return Named::kDown;
    case 'C':
      return Named::kRight;
    case 'D':
      return Named::kLeft;
    case 'H':
      return Named::kHome;
    case 'F':
      return Named::kEnd;
    default:
      return Named::kNone;
  }
}

}  // namespace

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  overflow_ = false;
}

void KeyDecoder::Feed(std::string_view bytes, MonoTime now) {
  Advance(now);
  for (char ch : bytes) Byte(static_cast<std::uint8_t>(ch), now);
}

std::optional<MonoTime> KeyDecoder::Deadline() const {
  if (state_ == State::kGround || state_ == State::kUtf8) return std::nullopt;
  return since_ + kEscTimeout;
}

void KeyDecoder::Advance(MonoTime now) {
  auto deadline = Deadline();
  if (!deadline || now < *deadline) return;
  if (state_ == State::kEsc) {
    Emit(pc::Esc());
  } else if (state_ == State::kSs3 && params_.empty()) {
    Emit(pc::Extended(pc::AltScan('O')));  // ESC O with nothing after it is Alt-O
  }
  Reset();
}

std::optional<Text> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  Text key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::Collect(std::uint8_t b) {
  if (params_.size() < kMaxParams) {
    params_.push_back(static_cast<char>(b));
  } else {
    overflow_ = true;
  }
}

void KeyDecoder::Byte(std::uint8_t b, MonoTime now) {
  switch (state_) {
    case State::kGround:
      Ground(b, now);
      return;
    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
      } else if (b == 'O') {
        state_ = State::kSs3;
      } else if (b == 0x1b) {
        Emit(pc::Esc());  // Esc pressed twice: the second may start a sequence
        since_ = now;
      } else if (b >= 0x20 && b < 0x7f) {
        // Alt with a key, sent as an ESC prefix; only letters and digits have PC codes.
        int scan = pc::AltScan(static_cast<char>(b));
        if (scan != 0) Emit(pc::Extended(scan));
        Reset();
      } else {
        // Esc followed by a control key or a non-ASCII byte: both keys count.
        Emit(pc::Esc());
        Reset();
        Ground(b, now);
      }
      return;
    case State::kCsi:
      if (b == '[' && params_.empty()) {
        state_ = State::kCsiLinux;
      } else if ((b >= 0x20 && b <= 0x3f && b != '$')) {
        Collect(b);
      } else if ((b >= 0x40 && b <= 0x7e) || b == '$') {
        if (!overflow_) DispatchCsi(b);
        Reset();
      } else {
        // A control byte cuts the sequence short: drop it, take the byte anew.
        Reset();
        Byte(b, now);
      }
      return;
    case State::kCsiLinux:
      if (b >= 0x20 && b <= 0x7e) {
        if (b >= 'A' && b <= 'E') Emit(pc::F(b - 'A' + 1));
        Reset();
      } else {
        Reset();
        Byte(b, now);
      }
      return;
    case State::kSs3:
      if (b >= 0x30 && b <= 0x3f) {
        Collect(b);
      } else if (b >= 0x20 && b <= 0x7e) {
        if (!overflow_) DispatchSs3(b);
        Reset();
      } else {
        Reset();
        Byte(b, now);
      }
      return;
    case State::kUtf8:
      if ((b & 0xc0) == 0x80) {
        code_point_ = (code_point_ << 6) | (b & 0x3f);
        if (--utf8_left_ == 0) {
          state_ = State::kGround;
          // Overlong forms and surrogates are malformed.
          static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
          if (code_point_ >= kMin[utf8_length_] && code_point_ <= 0x10ffff &&
              (code_point_ < 0xd800 || code_point_ > 0xdfff)) {
            EmitCodePoint(code_point_);
          }
        }
      } else {
        state_ = State::kGround;  // malformed: the partial character is dropped
        Byte(b, now);
      }
      return;
  }
}

void KeyDecoder::Ground(std::uint8_t b, MonoTime now) {
  bool after_cr = after_cr_;
  after_cr_ = false;
  if (b == 0x1b) {
    state_ = State::kEsc;
    since_ = now;
    return;
  }
  if (b >= 0x80) {
    if (input_ == Input::kLatin1) {
      EmitCodePoint(b);
      return;
    }
    int length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
    if (length == 0 || b >= 0xf8) return;  // a stray continuation byte or no UTF-8 lead
    state_ = State::kUtf8;
    utf8_length_ = length;
    utf8_left_ = length - 1;
    code_point_ = b & (0x7f >> length);
    return;
  }
  switch (b) {
    case 13:
      after_cr_ = true;
      Emit(pc::Enter());
      return;
    case 10:
      if (!after_cr) Emit(pc::Enter());  // CR LF is one Enter
      return;
    case 127:
      Emit(pc::Backspace());
      return;
    case 0:
      Emit(pc::Extended(3));  // Ctrl-@ on the PC: code 0, scan code 3
      return;
    default:
      Emit(pc::Char(b));
      return;
  }
}

void KeyDecoder::EmitCodePoint(std::uint32_t code_point) {
  // Only characters of the upper half: a typed symbol never becomes a control code.
  int code = code_point >= 0xa0 ? UnicodeToCp437(static_cast<char32_t>(code_point)) : -1;
  if (code >= 128) Emit(pc::Char(code));
}

void KeyDecoder::DispatchCsi(std::uint8_t final_byte) {
  std::string_view params = params_;
  // Private and intermediate forms (mouse reports, replies) are not keys.
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;
  if (params.find_first_of(" !\"#%&'()*+,-./") != std::string_view::npos) return;

  Named cursor = CursorFinal(final_byte);
  if (cursor != Named::kNone) {
    Emit(KeyText(cursor, 0, Modifiers(params, 1)));
    return;
  }
  switch (final_byte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1-F4 with modifiers: ESC [ 1 ; 2 P. Another first number makes it a
      // cursor position report (ESC [ row ; column R), which is no key.
      if (Param(params, 0, 1) == 1) {
        Emit(KeyText(Named::kF, final_byte - 'P' + 1, Modifiers(params, 1)));
      }
      return;
    case 'Z':  // Shift-Tab
      Emit(pc::Extended(15));
      return;
    case 'a':  // rxvt Shift with the arrows
      Emit(KeyText(Named::kUp, 0, kShift));
      return;
    case 'b':
      Emit(KeyText(Named::kDown, 0, kShift));
      return;
    case 'c':
      Emit(KeyText(Named::kRight, 0, kShift));
      return;
    case 'd':
      Emit(KeyText(Named::kLeft, 0, kShift));
      return;
    case '~':
    case '$':
    case '^':
    case '@':
      break;
    default:
      return;  // unknown: swallowed
  }
  int modifiers = Modifiers(params, 1);
  if (final_byte == '$') modifiers |= kShift;  // rxvt's shifted and controlled forms
  if (final_byte == '^') modifiers |= kCtrl;
  if (final_byte == '@') modifiers |= kCtrl | kShift;
  Named key = Named::kNone;
  int f = 0;
  switch (Param(params, 0, 0)) {
    case 1:
    case 7:
      key = Named::kHome;
      break;
    case 2:
      key = Named::kIns;
      break;
    case 3:
      key = Named::kDel;
      break;
    case 4:
    case 8:
      key = Named::kEnd;
      break;
    case 5:
      key = Named::kPgUp;
      break;
    case 6:
      key = Named::kPgDn;
      break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      key = Named::kF;
      f = Param(params, 0, 0) - 10;
      break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      key = Named::kF;
      f = Param(params, 0, 0) - 11;
      break;
    case 23:
    case 24:
      key = Named::kF;
      f = Param(params, 0, 0) - 12;
      break;
    default:
      return;
  }
  Emit(KeyText(key, f, modifiers));
}

void KeyDecoder::DispatchSs3(std::uint8_t final_byte) {
  std::string_view params = params_;
  // Old xterms put the modifier right after O: ESC O 5 A; newer ones ESC O 1 ; 5 A.
  int modifiers =
      params.find(';') == std::string_view::npos ? Modifiers(params, 0) : Modifiers(params, 1);
  Named cursor = CursorFinal(final_byte);
  if (cursor != Named::kNone) {
    Emit(KeyText(cursor, 0, modifiers));
    return;
  }
  if (final_byte >= 'P' && final_byte <= 'S') {
    Emit(KeyText(Named::kF, final_byte - 'P' + 1, modifiers));
    return;
  }
  if (final_byte >= 'p' && final_byte <= 'y') {  // keypad digits in application mode
    Emit(pc::Char('0' + (final_byte - 'p')));
    return;
  }
  switch (final_byte) {
    case 'a':
      Emit(KeyText(Named::kUp, 0, kCtrl));
      return;  // rxvt Ctrl with the arrows
    case 'b':
      Emit(KeyText(Named::kDown, 0, kCtrl));
      return;
    case 'c':
      Emit(KeyText(Named::kRight, 0, kCtrl));
      return;
    case 'd':
      Emit(KeyText(Named::kLeft, 0, kCtrl));
      return;
    case 'M':
      Emit(pc::Enter());
      return;  // keypad Enter
    case 'I':
      Emit(pc::Tab());
      return;
    case ' ':
      Emit(pc::Char(' '));
      return;
    case 'j':
      Emit(pc::Char('*'));
      return;
    case 'k':
      Emit(pc::Char('+'));
      return;
    case 'l':
      Emit(pc::Char(','));
      return;
    case 'm':
      Emit(pc::Char('-'));
      return;
    case 'n':
      Emit(pc::Char('.'));
      return;
    case 'o':
      Emit(pc::Char('/'));
      return;
    case 'X':
      Emit(pc::Char('='));
      return;
    default:
      return;  // unknown (keypad 5 "begin" among them): swallowed
  }
}

}  // namespace vaq
