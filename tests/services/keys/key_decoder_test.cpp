#include "services/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/text/cp437.h"
#include "services/text/pc_keys.h"

namespace vaq {
namespace {

using std::chrono::milliseconds;
using Keys = std::vector<Text>;

const MonoTime kT0 = MonoTime() + std::chrono::hours(1);

Keys Drain(KeyDecoder& d) {
  Keys keys;
  while (auto key = d.Next()) keys.push_back(*key);
  return keys;
}

// Bytes fed at once, then time enough for a lone Esc to settle.
Keys Decode(std::string_view bytes, KeyDecoder::Input input = KeyDecoder::Input::kUtf8) {
  KeyDecoder d(input);
  d.Feed(bytes, kT0);
  d.Advance(kT0 + milliseconds(1000));
  return Drain(d);
}

Text X(int scan) { return pc::Extended(scan); }

struct Case {
  const char* terminal;
  std::string_view bytes;
  Keys keys;
};

TEST(KeyDecoder, TableOfTerminalBytes) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      // Plain characters and control keys.
      {"any", "aZ9 ", {"a", "Z", "9", " "}},
      {"any", "\r", {"\r"}},
      {"any", "\n", {"\r"}},    // Enter as LF (a terminal without nonl)
      {"any", "\r\n", {"\r"}},  // CR LF is one Enter
      {"any", "\r\r", {"\r", "\r"}},
      {"any", "\x7f", {"\b"}},  // DEL is Backspace
      {"any", "\b", {"\b"}},
      {"any", "\t", {"\t"}},
      {"any", "\x03", {"\x03"}},  // Ctrl-C
      {"any", "\x01\x1a", {"\x01", "\x1a"}},
      {"any", "\0"sv, {X(3)}},  // Ctrl-@
      // xterm, normal cursor mode (CSI) and application mode (SS3).
      {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {pc::Up(), pc::Down(), pc::Right(), pc::Left()}},
      {"xterm", "\x1bOA\x1bOB\x1bOC\x1bOD", {pc::Up(), pc::Down(), pc::Right(), pc::Left()}},
      {"xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {pc::Home(), pc::End(), pc::Home(), pc::End()}},
      {"xterm", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {pc::PgUp(), pc::PgDn(), pc::Ins(), pc::Del()}},
      {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {pc::F(1), pc::F(2), pc::F(3), pc::F(4)}},
      {"xterm",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {pc::F(5), pc::F(6), pc::F(7), pc::F(8), pc::F(9), pc::F(10)}},
      {"xterm", "\x1b[23~\x1b[24~", {X(133), X(134)}},
      // xterm modifiers: 2 Shift, 3 Alt, 5 Ctrl.
      {"xterm", "\x1b[1;5A\x1b[1;5D\x1b[1;5C", {X(141), X(115), X(116)}},
      {"xterm", "\x1b[1;2B\x1b[1;3A\x1b[1;5H\x1b[1;5F", {pc::Down(), X(152), X(119), X(117)}},
      {"xterm", "\x1b[5;5~\x1b[6;5~\x1b[6;3~", {X(132), X(118), X(161)}},
      {"xterm", "\x1b[1;2P\x1b[15;5~\x1b[21;3~", {X(84), X(98), X(113)}},
      {"xterm", "\x1b[Z", {X(15)}},  // Shift-Tab
      {"old xterm", "\x1bO5A\x1bO2P", {X(141), X(84)}},
      // Keypad in application mode.
      {"keypad",
       "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"keypad", "\x1bOM", {"\r"}},
      {"keypad", "\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo", {"*", "+", "-", ".", "/"}},
      {"keypad", "\x1bOE", {}},  // keypad 5 without Num Lock: no key
      // tmux and screen (TERM=screen): Home and End as ESC [ 1 ~ and ESC [ 4 ~.
      {"tmux", "\x1b[1~\x1b[4~", {pc::Home(), pc::End()}},
      {"tmux", "\x1bOA\x1b[6~", {pc::Up(), pc::PgDn()}},
      // Linux console: F1-F5 as ESC [ [ A..E.
      {"linux", "\x1b[[A\x1b[[B\x1b[[E", {pc::F(1), pc::F(2), pc::F(5)}},
      {"linux", "\x1b[[Z", {}},
      // rxvt: Home and End as ESC [ 7 ~ and ESC [ 8 ~, shifted and controlled forms.
      {"rxvt", "\x1b[7~\x1b[8~", {pc::Home(), pc::End()}},
      {"rxvt", "\x1b[a\x1b[b\x1b[c\x1b[d", {pc::Up(), pc::Down(), pc::Right(), pc::Left()}},
      {"rxvt", "\x1bOa\x1bOd", {X(141), X(115)}},  // Ctrl-Up, Ctrl-Left
      {"rxvt", "\x1b[7^\x1b[8$\x1b[5@", {X(119), pc::End(), X(132)}},
      // Alt with letters and digits as an ESC prefix.
      {"meta",
       "\x1b"
       "a\x1bZ\x1bq\x1bm",
       {X(30), X(44), X(16), X(50)}},
      {"meta",
       "\x1b"
       "1\x1b"
       "9\x1b"
       "0",
       {X(120), X(128), X(129)}},
      {"meta", "\x1b,", {}},  // Alt with a sign has no PC code
      // Esc followed at once by a control key: both count (tmux send-keys Escape Enter).
      {"any", "\x1b\r", {pc::Esc(), "\r"}},
      {"any", "\x1b\x1b", {pc::Esc(), pc::Esc()}},
      {"any", "\x1b\x1b[A", {pc::Esc(), pc::Up()}},
      // Unknown and broken sequences are swallowed whole.
      {"any", "\x1b[99~x", {"x"}},
      {"any", "\x1b[1;5Qy", {X(95), "y"}},  // Ctrl-F2
      {"any", "\x1b[<0;12;5Mz", {"z"}},     // a mouse report
      {"any", "\x1b[?1;2cz", {"z"}},
      {"any",
       "\x1b[12;40Rz",
       {"z"}},  // a cursor position report        // a device attributes reply
      {"any", "\x1b[1;5\rq", {"\r", "q"}},  // cut short by a control byte
      {"any", "\x1b[11111111111111111111111111111111111111~w", {"w"}},
      {"any", "\x1b[\x1b[B", {pc::Down()}},
      {"any", "\x1bOZ", {}},
      // UTF-8 characters of code page 437 become their codes; others are dropped.
      {"utf8", "\xc3\xa9\xc3\x87\xc3\xbc", {"\x82", "\x80", "\x81"}},
      {"utf8", "\xe2\x94\x80", {"\xc4"}},  // a box character
      {"utf8",
       "\xe2\x82\xac"
       "a",
       {"a"}},  // the euro sign: not in the set
      {"utf8",
       "\xf0\x9f\x98\x80"
       "b",
       {"b"}},
      {"utf8",
       "\xe2\x98\xba"
       "c",
       {"c"}},  // a glyph of a control code stays out
      {"utf8",
       "\xc3"
       "d",
       {"d"}},  // truncated
      {"utf8",
       "\x80\xbf"
       "e",
       {"e"}},  // stray continuation bytes
      {"utf8",
       "\xc0\xaf"
       "f",
       {"f"}},  // overlong
      {"utf8",
       "\xed\xa0\x80"
       "g",
       {"g"}},  // a surrogate
      {"utf8",
       "\xff\xfe"
       "h",
       {"h"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.terminal << ": " << ::testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, Latin1Input) {
  EXPECT_EQ(Decode("\xe9\x85"
                   "a\xa0",
                   KeyDecoder::Input::kLatin1),
            (Keys{"\x82", "a", "\xff"}));
}

TEST(KeyDecoder, LoneEscSettlesAfterFiftyMilliseconds) {
  KeyDecoder d;
  d.Feed("\x1b", kT0);
  EXPECT_FALSE(d.Next());
  ASSERT_TRUE(d.Deadline());
  EXPECT_EQ(*d.Deadline(), kT0 + milliseconds(50));
  d.Advance(kT0 + milliseconds(49));
  EXPECT_FALSE(d.Next());
  d.Advance(kT0 + milliseconds(50));
  EXPECT_EQ(Drain(d), Keys{pc::Esc()});
  EXPECT_FALSE(d.Deadline());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsInsideTheTimeout) {
  KeyDecoder d;
  d.Feed("\x1b", kT0);
  d.Advance(kT0 + milliseconds(20));
  d.Feed("[", kT0 + milliseconds(30));
  d.Feed("1;5", kT0 + milliseconds(40));
  d.Feed("A", kT0 + milliseconds(45));
  EXPECT_EQ(Drain(d), Keys{X(141)});
  EXPECT_FALSE(d.Deadline());
}

TEST(KeyDecoder, BytesAfterTheTimeoutAreKeysOfTheirOwn) {
  KeyDecoder d;
  d.Feed("\x1b", kT0);
  d.Feed("[A", kT0 + milliseconds(60));  // the Esc was alone for longer than 50 ms
  EXPECT_EQ(Drain(d), (Keys{pc::Esc(), "[", "A"}));
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedAtTheDeadline) {
  KeyDecoder d;
  d.Feed("\x1b[1;", kT0);
  d.Advance(kT0 + milliseconds(100));
  d.Feed("5A", kT0 + milliseconds(100));
  EXPECT_EQ(Drain(d), (Keys{"5", "A"}));
}

TEST(KeyDecoder, EscOAloneIsAltO) {
  KeyDecoder d;
  d.Feed("\x1bO", kT0);
  d.Advance(kT0 + milliseconds(50));
  EXPECT_EQ(Drain(d), Keys{X(24)});
}

TEST(KeyDecoder, TypedAheadKeysKeepTheirOrder) {
  KeyDecoder d;
  d.Feed("ab\x1b[B\r", kT0);
  d.Feed("\x1bOq\x1b", kT0 + milliseconds(1));
  d.Feed("\x7f", kT0 + milliseconds(2));
  EXPECT_EQ(Drain(d), (Keys{"a", "b", pc::Down(), "\r", "1", pc::Esc(), "\b"}));
}

TEST(KeyDecoder, KeysAreTakenOneByOne) {
  KeyDecoder d;
  d.Feed("xy", kT0);
  EXPECT_EQ(d.Ready(), 2u);
  EXPECT_EQ(d.Next(), Text("x"));
  d.Feed("z", kT0);
  EXPECT_EQ(d.Next(), Text("y"));
  EXPECT_EQ(d.Next(), Text("z"));
  EXPECT_FALSE(d.Next());
}

TEST(Cp437, RoundTripOfEveryCodeAbove127) {
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(Cp437ToUnicode(205), U'\u2550');
  EXPECT_EQ(Cp437ToUnicode(213), U'\u2552');
  EXPECT_EQ(Cp437ToUnicode(179), U'\u2502');
  EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(127), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
}  // namespace vaq
