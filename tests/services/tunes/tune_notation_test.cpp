#include "services/tunes/tune_notation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vaq {
namespace {

std::vector<ToneEntry> Entries(const ParsedTune& parsed) {
  std::vector<ToneEntry> entries;
  for (const auto& step : parsed.steps) entries.push_back(step.entry);
  return entries;
}

// Parses from the settings at program start.
ParsedTune Fresh(std::string_view text) {
  TuneSettings settings;
  return ParseTune(text, settings);
}

struct TuneCase {
  const char* text;
  std::vector<ToneEntry> entries;
};

// Test names show the tune text.
void PrintTo(const TuneCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ProgramTunes : public ::testing::TestWithParam<TuneCase> {};

// Every tune the two programs play, each from the settings at program start.
TEST_P(ProgramTunes, GivesTheQueueEntries) {
  ParsedTune parsed = Fresh(GetParam().text);
  EXPECT_FALSE(parsed.faulty);
  EXPECT_EQ(Entries(parsed), GetParam().entries);
}

const std::vector<ToneEntry> kClick = {{784, 31}, {0, 4}};
const std::vector<ToneEntry> kSuccess = {{784, 94}, {0, 13}, {784, 31},   {0, 4},
                                         {784, 63}, {0, 9},  {1047, 126}, {0, 18}};
const std::vector<ToneEntry> kFailure = {{784, 63}, {0, 9}, {98, 63}, {0, 9},
                                         {784, 63}, {0, 9}, {98, 63}, {0, 9}};
const std::vector<ToneEntry> kFarewell = {{784, 93}, {0, 31},   {587, 46}, {0, 15},    {587, 46},
                                          {0, 15},   {659, 93}, {0, 31},   {587, 186}, {0, 62},
                                          {0, 62},   {740, 93}, {0, 31},   {784, 186}, {0, 62}};

INSTANTIATE_TEST_SUITE_P(
    All, ProgramTunes,
    ::testing::Values(TuneCase{"MBO3G32", kClick}, TuneCase{"MBO3G16.G32G16O4C8", kSuccess},
                      TuneCase{"MBO3G16O0G16O3G16O0G16", kFailure},
                      TuneCase{"T140 MS O3 G8 D16 D16 E8 D4 P16 F#8  G4", kFarewell},
                      TuneCase{"mbo3g32", kClick}, TuneCase{"mbo3g16.g32g16o4c8", kSuccess},
                      TuneCase{"mbo3g16o0g16o3g16o0g16", kFailure}));

TEST(TuneNotation, FarewellLastsAboutOnePointEightSeconds) {
  int ticks = 0;
  for (const auto& e : kFarewell) ticks += e.ticks;
  EXPECT_EQ(ticks, 1052);  // 1.806 s
}

TEST(TuneNotation, LowerCaseIsUpperCaseAndModeIsKept) {
  TuneSettings lower, upper;
  ParsedTune a = ParseTune("mbo3g32", lower);
  ParsedTune b = ParseTune("MBO3G32", upper);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(lower, upper);
  ASSERT_EQ(a.steps.size(), 2u);
  EXPECT_TRUE(a.steps[0].background);
  EXPECT_TRUE(a.steps[1].background);
}

TEST(TuneNotation, SettingsCarryOverToTheNextTune) {
  TuneSettings s;
  ParseTune("MBO3G16O0G16O3G16O0G16", s);
  EXPECT_EQ(s.octave, 0);
  EXPECT_TRUE(s.background);
  // No mode command: still background; its own O3 sets the octave back.
  ParsedTune next = ParseTune("O3G32", s);
  EXPECT_EQ(Entries(next), kClick);
  EXPECT_TRUE(next.steps[0].background);
  EXPECT_EQ(s.octave, 3);

  ParseTune("T140 MS O3 G8 D16 D16 E8 D4 P16 F#8  G4", s);
  EXPECT_EQ(s.tempo, 140);
  EXPECT_EQ(s.articulation, Articulation::kStaccato);
  // A later G8 is staccato at tempo 140.
  EXPECT_EQ(Entries(ParseTune("G8", s)), (std::vector<ToneEntry>{{784, 93}, {0, 31}}));
}

TEST(TuneNotation, ModeChangesWithinATune) {
  ParsedTune p = Fresh("ML C MB D MF E");
  ASSERT_EQ(p.steps.size(), 3u);
  EXPECT_FALSE(p.steps[0].background);
  EXPECT_TRUE(p.steps[1].background);
  EXPECT_FALSE(p.steps[2].background);
}

TEST(TuneNotation, PitchTableWithHalvingAndRounding) {
  EXPECT_EQ(NoteFrequency(7, 3), 784);   // G
  EXPECT_EQ(NoteFrequency(7, 0), 98);    // G
  EXPECT_EQ(NoteFrequency(0, 4), 1047);  // C: 1046 plus the bit shifted out
  EXPECT_EQ(NoteFrequency(2, 3), 587);   // D
  EXPECT_EQ(NoteFrequency(6, 3), 740);   // F#
  EXPECT_EQ(NoteFrequency(11, 6), 7902);
  EXPECT_EQ(NoteFrequency(0, 0), 65);
  EXPECT_EQ(TimerDivisor(784), 1521);
  EXPECT_NEAR(SoundingFrequency(784), 784.47, 0.01);
}

struct EntryCase {
  const char* text;
  std::vector<ToneEntry> entries;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NotationEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NotationEntries, Parse) {
  ParsedTune parsed = Fresh(GetParam().text);
  EXPECT_FALSE(parsed.faulty) << "at " << parsed.fault_position;
  EXPECT_EQ(Entries(parsed), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotationEntries,
    ::testing::Values(
        // Dots: 72 -> 108 -> 162 ticks (legato shows the whole).
        EntryCase{"ML O3 G16.", {{784, 108}}}, EntryCase{"ML O3 G16..", {{784, 162}}},
        EntryCase{"ML O3 G16 . .", {{784, 162}}},
        // Articulation splits of 145 ticks.
        EntryCase{"O3 G8", {{784, 126}, {0, 18}}}, EntryCase{"MS O3 G8", {{784, 108}, {0, 36}}},
        EntryCase{"ML O3 G8", {{784, 145}}},
        // Sharps, flats, and their other names.
        EntryCase{"ML O3 F#8 F+8 G-8", {{740, 145}, {740, 145}, {740, 145}}},
        EntryCase{"ML D-8 C#8 A-8 G#8", {{1109, 145}, {1109, 145}, {1661, 145}, {1661, 145}}},
        // Length 0 and no length mean the default length.
        EntryCase{"ML L8 O3 G0 G", {{784, 145}, {784, 145}}},
        // Blanks and ";" anywhere.
        EntryCase{" o 3 ; g 3 2 ;", {{784, 31}, {0, 4}}},
        // Silences: the whole ticks, in any articulation; P0 is nothing.
        EntryCase{"P16", {{0, 72}}}, EntryCase{"MS P16.", {{0, 108}}}, EntryCase{"P0", {}},
        EntryCase{"P0.", {}}, EntryCase{"L8 N0", {{0, 145}}},
        // Note numbers: octave (n-1) div 12, note (n-1) mod 12 from C.
        EntryCase{"ML L8 N1 N37 N44 N84", {{65, 145}, {523, 145}, {784, 145}, {7902, 145}}},
        EntryCase{"ML L16 N44.", {{784, 108}}},
        // Ranges at their limits.
        EntryCase{"ML T255 L64 C", {{1047, 8}}}, EntryCase{"ML T32 L1 O0 C", {{65, 4368}}},
        EntryCase{"O6 O0 L1 L64 T32 T255", {}},
        // 4 digits, or 5 at the very end of the text.
        EntryCase{"ML T0120 C", {{1047, 291}}}, EntryCase{"ML C T00120", {{1047, 291}}},
        EntryCase{"ML C T00120  ", {{1047, 291}}},
        // A whole note at tempo 32 takes six dots, a seventh passes 65535 ticks.
        EntryCase{"ML T32 L1 C......", {{1047, 49753}}}, EntryCase{"", {}}, EntryCase{" ; ", {}}));

struct FaultCase {
  const char* text;
  std::vector<ToneEntry> before;  // the entries read before the fault
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NotationFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(NotationFaults, StopWithTheEntriesBeforeTheFault) {
  ParsedTune parsed = Fresh(GetParam().text);
  EXPECT_TRUE(parsed.faulty);
  EXPECT_EQ(Entries(parsed), GetParam().before);
}

const std::vector<ToneEntry> kC = {{1047, 291}};

INSTANTIATE_TEST_SUITE_P(
    Cases, NotationFaults,
    ::testing::Values(FaultCase{"ML C O7", kC}, FaultCase{"ML C L65", kC},
                      FaultCase{"ML C T31", kC}, FaultCase{"ML C T256", kC},
                      FaultCase{"ML C L0", kC}, FaultCase{"ML C Z", kC}, FaultCase{"ML C C-", kC},
                      FaultCase{"ML C F-", kC}, FaultCase{"ML C B#", kC}, FaultCase{"ML C E+", kC},
                      FaultCase{"ML C C65", kC}, FaultCase{"ML C P65", kC},
                      FaultCase{"ML C N85", kC}, FaultCase{"ML C X", kC}, FaultCase{"ML C =", kC},
                      FaultCase{"ML C MS 4", kC}, FaultCase{"ML C MS #", kC},
                      FaultCase{"ML C O3.", kC},
                      // Required numbers missing.
                      FaultCase{"ML C O", kC}, FaultCase{"ML C L", kC}, FaultCase{"ML C T", kC},
                      FaultCase{"ML C P", kC}, FaultCase{"ML C N", kC}, FaultCase{"ML C OC", kC},
                      // Unknown or missing M commands.
                      FaultCase{"ML C MX", kC}, FaultCase{"ML C M", kC},
                      // Numbers of more than 4 digits, 5 only at the very end.
                      FaultCase{"ML C T00120 C", kC}, FaultCase{"ML C T000120", kC},
                      // Ticks past 65535.
                      FaultCase{"ML C T32 L1 C.......", kC}, FaultCase{"ML C T32 P1.......", kC},
                      // A tab is not a blank.
                      FaultCase{"ML C\tC", kC}));

TEST(TuneNotation, SettingsChangedBeforeAFaultStay) {
  TuneSettings s;
  ParsedTune p = ParseTune("O5 T200 MB Z O2", s);
  EXPECT_TRUE(p.faulty);
  EXPECT_EQ(p.fault_position, 11u);
  EXPECT_EQ(s.octave, 5);
  EXPECT_EQ(s.tempo, 200);
  EXPECT_TRUE(s.background);
}

TEST(TuneNotation, TicksFormula) {
  EXPECT_EQ(NoteTicks(120, 32, 0), 36);
  EXPECT_EQ(NoteTicks(120, 16, 0), 72);
  EXPECT_EQ(NoteTicks(120, 16, 1), 108);
  EXPECT_EQ(NoteTicks(120, 16, 2), 162);
  EXPECT_EQ(NoteTicks(120, 8, 0), 145);
  EXPECT_EQ(NoteTicks(140, 8, 0), 124);
  EXPECT_EQ(NoteTicks(140, 16, 0), 62);
  EXPECT_EQ(NoteTicks(140, 4, 0), 249);
}

}  // namespace
}  // namespace vaq
