/*
 * Builds a synthetic data file front to back in fixed-size records: a header, a blank record, the
 * variable records with blank ones between them, then data records. A table chosen by kind
 * supplies the variables, and its signs steer what the data loop puts in each slot and which code
 * goes with it. Rows run on across record boundaries, since a record has 14 slots and a row 8. The
 * random sequence starts from a fixed seed, so equal arguments give identical files.
 */
#include "bench/engine/large_data_file.h"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "services/numbers/numbers.h"

namespace vaq::bench {
namespace {

constexpr std::size_t kRecord = 64;

// Copies bytewise because some fields start at odd offsets, such as 3 and 31.
void PutSingle(char* at, double value) {
  const auto bytes = EncodeSingle(value);
  std::memcpy(at, bytes.data(), 4);
}

// The size of number is the variable's 1-based position and a negative sign marks an output; a
// negative layer_flag makes its values layer indexes.
struct Variable {
  double number;
  const char* name;
  const char* subheading;
  double layer_flag;
};

constexpr std::array<Variable, kLargeFileVariables> kMixed = {{
    {1, "DEPTH", "FT", 0},
    {2, "MAT#1", "LAYER", -1},
    {3, "LOAD", "KIPS", 0},
    {-4, "STRESS", "PSI", 0},
    {5, "TEMP", "DEG F", 0},
    {-6, "RADOUT", "LEVEL", -1},
    {7, "WIDTH", "IN", 0},
    {-8, "SETTLE", "IN", 0},
}};

constexpr std::array<Variable, kLargeFileVariables> kText = {{
    {1, "MAT#1", "TOP", -1},
    {-2, "STATE", "", 0},
    {3, "MAT#2", "BASE", -1},
    {-4, "RADOUT", "LEVEL", -1},
    {5, "MAT#3", "FILL", -1},
    {-6, "CHECK", "", 0},
    {7, "ROCK", "TYPE", -1},
    {-8, "RADIN", "LEVEL", -1},
}};

constexpr std::array<Variable, kLargeFileVariables> kNumber = {{
    {1, "DEPTH", "FT", 0},
    {2, "LOAD", "KIPS", 0},
    {3, "STRESS", "PSI", 0},
    {4, "TEMP", "DEG F", 0},
    {5, "WIDTH", "IN", 0},
    {6, "SETTLE", "IN", 0},
    {7, "FLOW", "GPM", 0},
    {8, "HEAD", "FT", 0},
}};

}  // namespace

std::uint64_t WriteLargeDataFile(const std::filesystem::path& path, std::uint64_t bytes,
                                 LargeFileKind kind) {
  const auto& variables = kind == LargeFileKind::kText     ? kText
                          : kind == LargeFileKind::kNumber ? kNumber
                                                           : kMixed;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path.string());
  const std::size_t n = variables.size();
  // 1-based record number: 8 variables take records 3, 5, ... 17, so data starts at 18.
  const std::uint64_t first_data = 2 * n + 2;
  // The comparison keeps the unsigned subtraction from wrapping; a tiny size still gets one data
  // record.
  const std::uint64_t data_records =
      bytes / kRecord > first_data ? bytes / kRecord - first_data : 1;

  char record[kRecord] = {};
  std::memcpy(record, "$DF", 3);
  PutSingle(record + 4, 2);
  PutSingle(record + 8, static_cast<double>(n));
  PutSingle(record + 12, static_cast<double>(first_data));
  out.write(record, kRecord);
  std::memset(record, 0, kRecord);
  out.write(record, kRecord);  // record 2
  for (const Variable& variable : variables) {
    if (&variable != &variables.front()) {
      std::memset(record, 0, kRecord);
      out.write(record, kRecord);  // the even record between two variable records
    }
    // Clearing first matters, as the buffer is reused and the fields don't cover it all.
    std::memset(record, 0, kRecord);
    PutSingle(record + 3, variable.number);
    std::string name(variable.name), subheading(variable.subheading);
    name.resize(12, ' ');
    subheading.resize(12, ' ');
    std::memcpy(record + 7, name.data(), 12);
    std::memcpy(record + 19, subheading.data(), 12);
    PutSingle(record + 31, variable.layer_flag);
    out.write(record, kRecord);
  }

  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::uint64_t slots = 0;
  const std::uint64_t value_slots = data_records * 14 - 1;  // the last slot is the end marker
  for (std::uint64_t r = 0; r < data_records; ++r) {
    std::memset(record, 0, kRecord);
    int codes[14];
    for (int s = 0; s < 14; ++s) {
      codes[s] = 1;
      char* cell = record + 8 + 4 * s;
      // The marker goes at the last multiple of n that fits. With one data record, value_slots is
      // 13 and 13 - 13 % 8 = 8: one full row, then the marker in slot 8.
      if (slots == value_slots - value_slots % n) {
        std::memcpy(cell, "EOD ", 4);  // a row would start here
        ++slots;
        continue;
      }
      // Slots after the marker stay zero with code 1, and the count stops.
      if (slots > value_slots - value_slots % n) continue;
      const std::size_t variable = slots % n;
      const std::uint32_t random = next();
      if (variables[variable].layer_flag < 0) {
        PutSingle(cell, static_cast<double>(random % 8));
      } else {
        // Ranges from -10000.00 to 9999.99; the cast to int comes before the subtraction so that
        // it can go negative.
        PutSingle(cell, static_cast<double>(static_cast<int>(random % 2000000) - 1000000) / 100);
      }
      // Slot 2 of a record keeps code 1: a leading zero would not show in
      // the codes value.
      if (variables[variable].number < 0 && s != 0 && s != 7) {
        // Text rows: mostly markers with layer names or stand-ins.
        codes[s] = kind == LargeFileKind::kText ? 2 + (random >> 20) % 3 : 1 + (random >> 20) % 4;
      }
      ++slots;
    }
    // Each half packs seven codes as decimal digits, first slot leading: 1, 1, 1, 3, 1, 2, 1
    // becomes 1113121.
    double codes_a = 0, codes_b = 0;
    for (int s = 0; s < 7; ++s) codes_a = codes_a * 10 + codes[s];
    for (int s = 7; s < 14; ++s) codes_b = codes_b * 10 + codes[s];
    PutSingle(record, codes_a);
    PutSingle(record + 4, codes_b);
    out.write(record, kRecord);
  }
  // Stream errors persist, so this one check also catches a failed earlier write.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return slots;
}

}  // namespace vaq::bench
