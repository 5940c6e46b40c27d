/*
 * Builds the data files the engine tests, the sample generator and the fuzz corpus share, all in
 * memory as name and byte pairs. The worked example exists twice, as hand-placed bytes and as
 * builder calls, next to the DIF lines expected from it, so the three must change together. The
 * other samples draw their numbers from a seeded sequence, which makes every run give the same
 * bytes. The fuzz seeds start from the sample files and add small edge cases and damaged copies.
 */
#include "tests/translator/engine/samples.h"

#include <algorithm>
#include <cstdint>

namespace vaq::testing {
namespace {

// Takes ints because values such as 0x82 would be a narrowing error in a braced list of signed
// chars. Appending one at a time also keeps the zero bytes, which a C string would end at.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A small deterministic sequence, so the samples never change.
class Sequence {
 public:
  explicit Sequence(std::uint32_t seed) : state_(seed) {}
  // A value with up to two decimals between low and high.
  double Next(double low, double high) {
    // Unsigned 32-bit arithmetic wraps the same way on every platform. Next and Pick advance the
    // same state, so adding, removing or reordering a call changes every later value of the
    // sample.
    state_ = state_ * 1664525u + 1013904223u;
    // The shift leaves 24 bits and 16777216 is 2 to the 24th, so unit is at least 0 and below 1.
    const double unit = static_cast<double>(state_ >> 8) / 16777216.0;
    // The cast drops everything past the hundredths, so high itself is not reached: Next(0, 3)
    // with unit 0.5 gives 150 and then 1.5, and its largest result is 2.99.
    return low + static_cast<double>(static_cast<long>((high - low) * unit * 100)) / 100;
  }
  // Gives 0 to n - 1, so n must be above zero. It uses the upper 16 bits because the low bits of
  // such a generator repeat after short periods.
  int Pick(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 16) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t state_;
};

// Soil and rock layers down a bore hole, with radiation readings: layer-coded
// inputs and outputs, and outputs with every kind of marker.
std::string LayersSample() {
  DfBuilder builder;
  builder.Input("DEPTH", "FT")
      .Input("MAT#1", "TOP LAYER", -1)
      .Input("MAT#2", "BASE LAYER", -1)
      .Output("RADOUT", "LEVEL", -1)
      .Output("STRESS", "PSI")
      .Output("SETTLE", "IN");
  Sequence sequence(7);
  for (int row = 0; row < 12; ++row) {
    const int marker = row % 4;  // 1 plain, 2 starred, 3 starred without value, 4 hashed
    // A braced list is evaluated from left to right, which fixes the order of the four draws;
    // plain function arguments would not. STRESS takes codes 1 to 4 in turn, three times each over
    // the 12 rows, while RADOUT and SETTLE are starred in different rows. Layer values stay within
    // 0 to 7, the numbers that have a layer text.
    builder.Row({Value(5.0 * (row + 1)), Value(sequence.Pick(6)), Value(1 + sequence.Pick(5)),
                 Value(6 + sequence.Pick(2), marker == 1 ? 2 : 1),
                 Value(sequence.Next(100, 900), 1 + marker),
                 Value(sequence.Next(0, 3), marker == 3 ? 2 : 1)});
  }
  return builder.Bytes();
}

// The same kind of data in the first format, where the names mark layers.
std::string FirstFormatSample() {
  DfBuilder builder;
  // No layer flag is passed: in format 1 the names MAT#3 and RADOUT alone make these columns
  // layer-coded.
  builder.Format(1).Input("LOAD", "KIPS").Input("MAT#3", "LAYER").Output("RADOUT", "LEVEL");
  for (int row = 0; row < 6; ++row) {
    builder.Row({Value(10.5 * row), Value(row % 6), Value(6 + row % 2, row == 4 ? 2 : 1)});
  }
  return builder.Bytes();
}

// 150 variables, the most a data file may have: inputs and outputs mixed.
std::string WideSample() {
  DfBuilder builder;
  for (int i = 1; i <= 150; ++i) {
    const std::string name = "VAR" + std::to_string(i);
    // Every third variable is an output, 50 in all. An output takes two cells in a tuple, its
    // marker and its value, so a row becomes 100 + 2 x 50 = 200 cells.
    if (i % 3 == 0) {
      builder.Output(name, "OUT " + std::to_string(i));
    } else {
      builder.Input(name, "IN " + std::to_string(i));
    }
  }
  Sequence sequence(150);
  for (int row = 0; row < 5; ++row) {
    for (int i = 1; i <= 150; ++i) {
      // The code is drawn in its own statement, ahead of the value, so the order of the two draws
      // is fixed. Inputs draw no code.
      const int code = i % 3 == 0 ? 1 + sequence.Pick(4) : 1;
      builder.Slot(Value(sequence.Next(-1000, 1000), code));
    }
  }
  return builder.Bytes();
}

}  // namespace

// Written without DfBuilder on purpose of comparison: a test holds the builder's bytes against
// these, which would prove nothing if they came from the builder. Records are 64 bytes and
// numbered from 1, so record n starts at (n - 1) * 64.
std::string WorkedExampleBytes() {
  std::string file(7 * 64, '\0');
  auto put = [&file](std::size_t at, const std::string& what) {
    // Overwrites in place as long as the text fits; running past the end would lengthen the file.
    file.replace(at, what.size(), what);
  };
  put(0, "$DF");
  put(4, Bytes({0x00, 0x00, 0x00, 0x82}));   // format 2
  put(8, Bytes({0x00, 0x00, 0x00, 0x82}));   // 2 variables
  put(12, Bytes({0x00, 0x00, 0x60, 0x83}));  // data from record 7
  // Record 3 describes variable 1: its number at offset 3, then name and unit from offset 7,
  // padded with spaces to 12 characters each. Variable 2 follows in record 5, since only odd
  // records are read here.
  put(2 * 64 + 3, Bytes({0x00, 0x00, 0x00, 0x81}));
  put(2 * 64 + 7, "DIST        FT          ");
  put(4 * 64 + 3, Bytes({0x00, 0x00, 0x80, 0x82}));
  put(4 * 64 + 7, "PRESS       PSI         ");
  // A data record opens with two 4-byte numbers holding the codes of its 14 slots. The slots start
  // at offset 8, so the four values of two rows end at 24, where the end marker takes the start of
  // a third row.
  put(6 * 64, Bytes({0x78, 0xC1, 0x07, 0x95, 0x38, 0xA2, 0x07, 0x95}));
  put(6 * 64 + 8, Bytes({0x00, 0x00, 0x48, 0x87, 0x00, 0x00, 0x48, 0x84}));
  put(6 * 64 + 16, Bytes({0x00, 0x00, 0x48, 0x88, 0x00, 0x00, 0x50, 0x82}));
  put(6 * 64 + 24, "EOD ");
  return file;
}

// Returned by value, so callers can alter one property of their own copy, such as the format or
// the variable count.
DfBuilder WorkedExample() {
  return DfBuilder()
      .FirstDataRecord(7)
      .Input("DIST", "FT")
      .Output("PRESS", "PSI")
      .Row({Value(100), Value(12.5)})
      .Row({Value(200), Value(3.25, 2)});
}

// Holds lines without their line ends or the closing 1Ah and zeros. The tuple count is 3 because
// the input gives one cell and the output two; code 2 on 3.25 gives the starred marker in the last
// row.
const std::vector<std::string>& WorkedExampleOutput() {
  static const std::vector<std::string> lines = {"TABLE",
                                                 "0,1",
                                                 "\"\"",
                                                 "TUPLES",
                                                 "0, 3 ",
                                                 "\"\"",
                                                 "DATA",
                                                 "0,0",
                                                 "\"\"",
                                                 "-1,0",
                                                 "BOT",
                                                 "1,0",
                                                 "\"INPUT       \"",
                                                 "1,0",
                                                 "\"            \"",
                                                 "1,0",
                                                 "\"OUTPUT      \"",
                                                 "-1,0",
                                                 "BOT",
                                                 "1,0",
                                                 "\"DIST        \"",
                                                 "1,0",
                                                 "\"            \"",
                                                 "1,0",
                                                 "\"PRESS       \"",
                                                 "-1,0",
                                                 "BOT",
                                                 "1,0",
                                                 "\"FT          \"",
                                                 "1,0",
                                                 "\"            \"",
                                                 "1,0",
                                                 "\"PSI         \"",
                                                 "-1,0",
                                                 "BOT",
                                                 "0, 100 ",
                                                 "V",
                                                 "1,0",
                                                 "\"\"",
                                                 "0, 12.5 ",
                                                 "V",
                                                 "-1,0",
                                                 "BOT",
                                                 "0, 200 ",
                                                 "V",
                                                 "1,0",
                                                 "\"* => \"",
                                                 "0, 3.25 ",
                                                 "V",
                                                 "-1,0",
                                                 "BOT",
                                                 "-1,0",
                                                 "EOD"};
  return lines;
}

// A test compares these with the committed files in examples/, so any change to a sample means
// running make_samples again. Each one must also translate without error.
std::vector<std::pair<std::string, std::string>> SampleFiles() {
  return {{"SAMPLE.DF", WorkedExampleBytes()},
          {"LAYERS.DF", LayersSample()},
          {"OLDLAYER.DF", FirstFormatSample()},
          {"WIDE150.DF", WideSample()}};
}

// The names become file names in one corpus folder, so they must stay distinct. Unlike the sample
// files, seeds may be ones the translator refuses.
std::vector<std::pair<std::string, std::string>> FuzzSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds = SampleFiles();
  seeds.push_back({"empty", ""});
  seeds.push_back(
      {"format1-names",
       DfBuilder().Format(1).Input("MAT#1").Output("RADOUT").Row({Value(3), Value(7, 2)}).Bytes()});
  // The marker bytes stand in the second slot of a row, where they are read as an ordinary number
  // and do not end the data.
  seeds.push_back({"eod-second-slot", DfBuilder()
                                          .Input("A")
                                          .Input("B")
                                          .Row({Value(1), Raw("EOD ")})
                                          .Row({Value(2), Value(3)})
                                          .Bytes()});
  seeds.push_back({"output-codes", DfBuilder()
                                       .Input("I")
                                       .Output("O")
                                       .Row({Value(1), Value(2, 3)})
                                       .Row({Value(1), Value(2, 4)})
                                       .Row({Value(1), Value(2, 7)})
                                       .Bytes()});
  seeds.push_back({"no-end-marker", DfBuilder(WorkedExample()).NoEndMarker().Bytes()});
  seeds.push_back({"first-record-zero", DfBuilder().Input("A").FirstDataRecord(0).Bytes()});
  seeds.push_back({"too-many", DfBuilder().Variable({-151, "A", ""}).Bytes()});
  seeds.push_back({"format-3", DfBuilder(WorkedExample()).Format(3).Bytes()});
  // Damage: a copy that stopped inside a row, a sector of zeros, a count
  // above the variable records, bytes after the end.
  const std::string layers = LayersSample();
  // 1000 bytes are 15 whole records and 40 bytes of the sixteenth, which also loses the end
  // marker.
  seeds.push_back({"cut-short", layers.substr(0, 1000)});
  std::string zeroed = WideSample();
  // The file must reach byte 20992 for this fill. The 150 variable records, in every other record
  // from 3 to 301, take 19264 bytes, and the 750 values with the end marker need 54 records more.
  std::fill(zeroed.begin() + 512 * 40, zeroed.begin() + 512 * 41, '\0');
  seeds.push_back({"zeroed-sector", zeroed});
  seeds.push_back(
      {"count-above", DfBuilder(WorkedExample()).VariableCount(3).FirstDataRecord(6).Bytes()});
  seeds.push_back({"trailing-bytes", WorkedExampleBytes() + "garbage after the end"});
  return seeds;
}

}  // namespace vaq::testing
