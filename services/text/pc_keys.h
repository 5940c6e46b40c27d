// Keys in the PC form that PollKey returns: one character, or code 0 followed
// by the PC scan code for keys without a character.
#pragma once

#include "services/text/text.h"

namespace vaq::pc {

// Scan codes of the keys without a character code.
enum Scan : int {
  kScanAltQ = 16,  // Alt-Q W E R T Y U I O P: 16 to 25
  kScanAltA = 30,  // Alt-A S D F G H J K L: 30 to 38
  kScanAltZ = 44,  // Alt-Z X C V B N M: 44 to 50
  kScanF1 = 59,    // F1 to F10: 59 to 68
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanAlt1 = 120,  // Alt-1 to Alt-9, Alt-0: 120 to 129
};

// Code 0 and a scan code.
inline Text Extended(int scan) { return Text{'\0', static_cast<char>(scan)}; }
inline Text Char(int code) { return Text(1, static_cast<char>(code)); }

inline Text Enter() { return Char(13); }
inline Text Esc() { return Char(27); }
inline Text Backspace() { return Char(8); }
inline Text Tab() { return Char(9); }
inline Text CtrlC() { return Char(3); }
inline Text Home() { return Extended(kScanHome); }
inline Text Up() { return Extended(kScanUp); }
inline Text PgUp() { return Extended(kScanPgUp); }
inline Text Left() { return Extended(kScanLeft); }
inline Text Right() { return Extended(kScanRight); }
inline Text End() { return Extended(kScanEnd); }
inline Text Down() { return Extended(kScanDown); }
inline Text PgDn() { return Extended(kScanPgDn); }
inline Text Ins() { return Extended(kScanIns); }
inline Text Del() { return Extended(kScanDel); }
// F1 to F10 (n = 1 to 10).
inline Text F(int n) { return Extended(kScanF1 + n - 1); }

// The scan code the PC gives for Alt with a letter or digit, 0 for others.
inline int AltScan(char ch) {
  static constexpr char kRows[3][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kFirst[3] = {kScanAltQ, kScanAltA, kScanAltZ};
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; kRows[r][i] != '\0'; ++i) {
      if (kRows[r][i] == ch) return kFirst[r] + i;
    }
  }
  if (ch >= '1' && ch <= '9') return kScanAlt1 + (ch - '1');
  if (ch == '0') return kScanAlt1 + 9;
  return 0;
}

}  // namespace vaq::pc
