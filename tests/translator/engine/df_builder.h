// Builds the bytes of a data file (.DF) from a readable description, so that
// each test shows its case: the header, the variables, and the value stream
// as rows of slots with their codes.
//
//   const std::string bytes = DfBuilder()
//       .Input("DIST", "FT")
//       .Output("PRESS", "PSI")
//       .Row({Value(100), Value(12.5)})
//       .Row({Value(200), Value(3.25, 2)})
//       .Bytes();
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaq::testing {

// One slot of the value stream: a code and a value, or four bytes as they are.
struct DfSlot {
  int code = 1;
  double value = 0;
  std::optional<std::string> raw;  // exactly 4 bytes when set
};

inline DfSlot Value(double value, int code = 1) { return DfSlot{code, value, std::nullopt}; }
// A slot without a value (codes 3 to 9): its bytes are zero.
inline DfSlot NoValue(int code) { return DfSlot{code, 0, std::nullopt}; }
inline DfSlot Raw(std::string_view four_bytes, int code = 1) {
  return DfSlot{code, 0, std::string(four_bytes)};
}

struct DfVariable {
  double number;           // above 0: input variable; 0 or below: output variable
  std::string name;        // blank-filled (or cut) to 12 characters
  std::string subheading;  // blank-filled (or cut) to 12 characters
  double layerFlag = 0;    // below 0: layer-coded (formats above 1)
};

class DfBuilder {
 public:
  DfBuilder& Signature(std::string_view three_bytes);
  DfBuilder& Format(double version);
  // Default: the number of variables added.
  DfBuilder& VariableCount(double count);
  // Default: 2n + 2 for n variables added.
  DfBuilder& FirstDataRecord(double record);

  // The next variable number, as an input (positive) or output (negative) variable.
  DfBuilder& Input(std::string_view name, std::string_view subheading = "", double layer_flag = 0);
  DfBuilder& Output(std::string_view name, std::string_view subheading = "", double layer_flag = 0);
  // A variable record with any number; it takes the next variable record.
  DfBuilder& Variable(const DfVariable& variable);

  DfBuilder& Row(std::initializer_list<DfSlot> slots);
  DfBuilder& Slot(const DfSlot& slot);
  // Without the "EOD " slot after the last row.
  DfBuilder& NoEndMarker();
  // Codes values written as given for data record `index` (0 = the first),
  // in place of those made from the slots' codes.
  DfBuilder& CodesValues(int index, double codes_a, double codes_b);

  std::string Bytes() const;

 private:
  std::string signature_ = "$DF";
  double format_ = 2;
  std::optional<double> variable_count_;
  std::optional<double> first_data_record_;
  std::vector<DfVariable> variables_;
  int next_number_ = 1;
  std::vector<DfSlot> slots_;
  bool end_marker_ = true;
  std::vector<std::pair<int, std::pair<double, double>>> codes_values_;
};

// The 4 bytes of a single in the data file's number format.
std::string SingleBytes(double value);

// The codes value whose number text gives these seven codes in order; the
// first code should not be 0 (a leading zero vanishes from the number).
double CodesValueOf(const int (&codes)[7]);

}  // namespace vaq::testing
