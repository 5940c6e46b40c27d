/*
 * Draws the screen through Console and turns raw keys into KeyCommand numbers. ShowPage clears the
 * rows held in the rectangle, rewrites the title field, then hands the message on to be centred.
 * The rectangle is shared state: ClearWindow stores its rows there, and a later ShowPage clears
 * those same rows. Key reading polls the console until a key fits the caller's list, Esc or the
 * movement table.
 */
#include "translator/frame/frame.h"

#include "services/errors/errors.h"

namespace vaq {
namespace {

// Pair n of either half, counted from 0, gives command -n. No second code is 0 or 255, so a key
// matches only at the start of a pair.
constexpr int kExtendedKeyNumbers[32] = {0,   80, 0,   72, 0,   81,  0,   73,  0,   71,  0,
                                         79,  0,  75,  0,  77,  255, 50,  255, 56,  255, 51,
                                         255, 57, 255, 55, 255, 49,  255, 52,  255, 54};

constexpr int kMessageRow = 3;
constexpr int kTitleColumn = 52;
constexpr int kTitleWidth = 21;  // longest page label
constexpr int kLineWidth = 79;   // a line is blanked with 79 blanks, never 80

// A negative count would become a huge size in the cast; a label over 21 characters brings
// ShowPage here with one.
Text Blanks(int n) {
  if (n < 0) RaiseError(kIllegalFunctionCall);
  return Text(static_cast<std::size_t>(n), ' ');
}

Text Repeat(int code, int n) { return Text(static_cast<std::size_t>(n), static_cast<char>(code)); }

Text Chr(int code) { return Text(1, static_cast<char>(code)); }

int LowByte(int value) { return value & 0xff; }

}  // namespace

Text BuildExtendedKeyTable() {
  Text table;
  for (int number : kExtendedKeyNumbers) table += Chr(number);
  return table;
}

void ScrollWindow(Console& console, int& function, int& top, int& left, int& bottom, int& right,
                  int& attribute, int& lines) {
  // The service takes 0-based corners in byte registers.
  console.ScrollRectangle(LowByte(function), LowByte(LowByte(top) - 1), LowByte(LowByte(left) - 1),
                          LowByte(LowByte(bottom) - 1), LowByte(LowByte(right) - 1), LowByte(lines),
                          static_cast<std::uint8_t>(LowByte(attribute)));
}

Frame::Frame(Console& console) : console_(console), extended_key_table_(BuildExtendedKeyTable()) {}

void Frame::DrawFrame() {
  console_.SetColors(7, 0);
  console_.ClearScreen();
  console_.SetColors(0, 7);
  console_.PrintText(" VAQ-DIF ");
  console_.Locate(4, 1);
  console_.PrintText(Chr(213) + Repeat(205, 77) + Chr(184));
  for (int row = 5; row <= 23; ++row) {
    console_.Locate(row, 1);
    console_.PrintText(Chr(179));
    console_.Locate(row, 79);
    console_.PrintText(Chr(179));
  }
  console_.Locate(24, 1);
  console_.PrintText(Chr(212) + Repeat(205, 77) + Chr(190));
  console_.SetColors(7, 0);
  console_.Locate(25, 1);
  console_.PrintText("OPTION(");
  console_.SetColors(15, 0);
  console_.PrintText("Esc");
  console_.SetColors(7, 0);
  console_.PrintText("):   Quit/bye");
}

void Frame::ShowPage(std::string_view label, std::string_view message) {
  ClearWindow(rectangle_.top, rectangle_.bottom);
  console_.Locate(1, kTitleColumn);
  console_.SetColors(7, 0);
  // Pads the field to 28 columns, 52 to 79: a label of 10 gets 11 blanks, then 17 characters
  // including PAGE and its blanks.
  console_.PrintText(Blanks(kTitleWidth - static_cast<int>(label.size())));
  console_.SetColors(0, 7);
  console_.PrintText(Text(" ") + Text(label) + " PAGE ");
  console_.SetColors(7, 0);
  ShowMessageLine(message);
}

void Frame::ShowMessageLine(std::string_view message) {
  console_.Locate(kMessageRow, 1);
  console_.SetColors(7, 0);
  console_.PrintText(Blanks(kLineWidth));
  // Texts compare byte by byte as unsigned codes (std::char_traits<char> does).
  if (message <= std::string_view(" ")) return;
  console_.SetColors(0, 7);
  ShowCentred(kMessageRow, Text(" ") + Text(message) + " ");
}

void Frame::ShowCentred(int row, std::string_view text) {
  // A text of 12 starts at column 35; with an odd length the spare column falls on the right.
  console_.Locate(row, (80 - static_cast<int>(text.size())) / 2 + 1);
  console_.PrintText(text);
  console_.SetColors(7, 0);
}

void Frame::ClearWindow(int top, int bottom) {
  rectangle_.top = top;
  rectangle_.bottom = bottom;
  rectangle_.lines = bottom - top;
  // Rows 5 to 23 are 19 rows scrolled by 18, so the first pass leaves old row 23 on row 5; the
  // second removes it.
  for (int pass = 0; pass < 2; ++pass) {
    ScrollWindow(console_, rectangle_.function, rectangle_.top, rectangle_.left, rectangle_.bottom,
                 rectangle_.right, rectangle_.attribute, rectangle_.lines);
  }
}

void Frame::FlushKeys() {
  Text key = " ";
  while (!key.empty()) key = console_.PollKey();
}

Text Frame::WaitForKey() {
  Text key;
  while (key.empty()) key = console_.PollKey();
  return key;
}

KeyCommand Frame::ReadKeyCommand(std::string_view accepted_keys) {
  for (;;) {
    Text key = WaitForKey();
    auto p = accepted_keys.find(key);
    // The caller's keys come first, so an accepted digit is not taken as a movement key.
    if (p != std::string_view::npos) return static_cast<KeyCommand>(p) + 1;
    if (key == "\x1b") return kCommandEsc;
    if (key.size() == 1) key.insert(key.begin(), static_cast<char>(255));
    auto q = extended_key_table_.find(key);
    if (q == Text::npos) continue;  // a key with no command: consumed, keep waiting
    // PgUp is found at 6 and digit 9 at 22; both reduce to 3 and give -3.
    return -(static_cast<KeyCommand>(q) % 16 / 2);
  }
}

}  // namespace vaq
