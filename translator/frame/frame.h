// The translator's screen furniture and key reader: the frame, the title
// field with its page label, the message line, centred texts, the clearing
// of a rectangle of the window, the key reader that turns keys into
// KeyCommand values.
#pragma once

#include <string_view>

#include "services/console/console.h"
#include "services/text/text.h"

namespace vaq {

// The key reader's result: a positive value p is the p-th accepted plain
// key; zero and the negative values are the movement keys and Esc.
using KeyCommand = int;
constexpr KeyCommand kCommandDown = 0;    // Down arrow or digit 2
constexpr KeyCommand kCommandUp = -1;     // Up arrow or digit 8
constexpr KeyCommand kCommandPgDn = -2;   // PgDn or digit 3
constexpr KeyCommand kCommandPgUp = -3;   // PgUp or digit 9
constexpr KeyCommand kCommandHome = -4;   // Home or digit 7
constexpr KeyCommand kCommandEnd = -5;    // End or digit 1
constexpr KeyCommand kCommandLeft = -6;   // Left arrow or digit 4
constexpr KeyCommand kCommandRight = -7;  // Right arrow or digit 6
constexpr KeyCommand kCommandEsc = -8;

// The rectangle of the window that ClearWindow blanks, in the order its
// fields are handed to ScrollWindow. Rows and columns from 1.
struct ClearingRectangle {
  int function = 6;  // scroll up
  int top = 5;
  int left = 2;
  int bottom = 23;
  int right = 78;
  int attribute = 0;  // black on black
  int lines = 18;     // bottom - top, set by every ClearWindow
};

// The 32 characters of the extended key table: eight pairs of code 0 and a
// cursor key's scan code, then eight pairs of code 255 and a keypad digit.
Text BuildExtendedKeyTable();

// One call of the window scroll service with the rectangle's fields; only
// the low byte of each is used, rows and columns given from 1.
void ScrollWindow(Console& console, int& function, int& top, int& left, int& bottom, int& right,
                  int& attribute, int& lines);

class Frame {
 public:
  explicit Frame(Console& console);

  // The clearing rectangle: ClearWindow stores its rows here, and the main
  // flow puts it back to rows 5 to 23.
  ClearingRectangle& Rectangle() { return rectangle_; }
  const ClearingRectangle& Rectangle() const { return rectangle_; }
  const Text& ExtendedKeyTable() const { return extended_key_table_; }

  // Clears the screen; draws the program label, the frame and the status line.
  void DrawFrame();
  // Clears the rectangle's rows, writes the title field (label at most 21
  // characters) and shows the message on the message line.
  void ShowPage(std::string_view label, std::string_view message);
  // Blanks row 3 and shows the message there centred in reverse video; an
  // empty message, a single blank, or one starting with a control code
  // leaves the row blank.
  void ShowMessageLine(std::string_view message);
  // Writes the text centred on the row in the current colours, then sets 7 on 0.
  void ShowCentred(int row, std::string_view text);
  // Stores the rows in the rectangle and blanks rows top to bottom, columns
  // 2 to 78, with attribute 0 (two calls of ScrollWindow).
  void ClearWindow(int top, int bottom);
  // Discards every key waiting.
  void FlushKeys();
  // Waits for a key and takes it: 1 character, or code 0 and a scan code.
  Text WaitForKey();
  // Waits for keys until one maps to a KeyCommand; other keys are consumed.
  KeyCommand ReadKeyCommand(std::string_view accepted_keys);

 private:
  Console& console_;
  ClearingRectangle rectangle_;
  Text extended_key_table_;
};

}  // namespace vaq
