/*
 * Gathers the parts of a data file through chained setters and lays them out as 64-byte records.
 * The setters only store or append, so the order of calls matters just for variables and slots;
 * Bytes() does the layout and can be called again after more changes. Record 1 is the header,
 * variable i takes record 3 + 2i, and data records follow with two codes values and 14 slots of 4
 * bytes.
 */
#include "tests/translator/engine/df_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "services/numbers/numbers.h"

namespace vaq::testing {
namespace {

constexpr std::size_t kRecord = 64;

std::string Field12(std::string_view text) {
  std::string field(text.substr(0, 12));
  field.resize(12, ' ');
  return field;
}

// Overwrites in place and never grows the string, so offset plus length must lie within bytes.
void Put(std::string& bytes, std::size_t offset, std::string_view what) {
  std::copy(what.begin(), what.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

std::string SingleBytes(double value) {
  const auto encoded = EncodeSingle(value);
  return std::string(reinterpret_cast<const char*>(encoded.data()), encoded.size());
}

double CodesValueOf(const int (&codes)[7]) {
  double value = 0;
  for (int code : codes) value = value * 10 + code;
  return value;
}

DfBuilder& DfBuilder::Signature(std::string_view three_bytes) {
  signature_ = std::string(three_bytes);
  return *this;
}
DfBuilder& DfBuilder::Format(double version) {
  format_ = version;
  return *this;
}
DfBuilder& DfBuilder::VariableCount(double count) {
  variable_count_ = count;
  return *this;
}
DfBuilder& DfBuilder::FirstDataRecord(double record) {
  first_data_record_ = record;
  return *this;
}
// Inputs and outputs draw on one counter, which Variable() advances: an Input followed by an
// Output gets the numbers 1 and -2.
DfBuilder& DfBuilder::Input(std::string_view name, std::string_view subheading, double layer_flag) {
  return Variable(
      {static_cast<double>(next_number_), std::string(name), std::string(subheading), layer_flag});
}
DfBuilder& DfBuilder::Output(std::string_view name, std::string_view subheading,
                             double layer_flag) {
  return Variable(
      {-static_cast<double>(next_number_), std::string(name), std::string(subheading), layer_flag});
}
DfBuilder& DfBuilder::Variable(const DfVariable& variable) {
  variables_.push_back(variable);
  ++next_number_;
  return *this;
}
DfBuilder& DfBuilder::Row(std::initializer_list<DfSlot> slots) {
  slots_.insert(slots_.end(), slots.begin(), slots.end());
  return *this;
}
DfBuilder& DfBuilder::Slot(const DfSlot& slot) {
  slots_.push_back(slot);
  return *this;
}
DfBuilder& DfBuilder::NoEndMarker() {
  end_marker_ = false;
  return *this;
}
DfBuilder& DfBuilder::CodesValues(int index, double codes_a, double codes_b) {
  codes_values_.push_back({index, {codes_a, codes_b}});
  return *this;
}

std::string DfBuilder::Bytes() const {
  const std::size_t n = variables_.size();
  const double first_data = first_data_record_.value_or(static_cast<double>(2 * n + 2));
  std::vector<DfSlot> slots = slots_;
  if (end_marker_) slots.push_back(Raw("EOD "));

  // Data records are written from the rounded first data record on; none
  // when it is below 1 or absurdly far.
  const long first_rounded = first_data >= 1 && first_data < 1e7 ? std::lround(first_data) : 0;
  const auto first_record = static_cast<std::size_t>(first_rounded);
  // Rounds up to whole records of 14 slots, the end marker included: 14 slots fill one record, 15
  // need two.
  const std::size_t data_records = first_record > 0 ? (slots.size() + 13) / 14 : 0;
  // Covers the last variable record even when there is no data or it starts early, which keeps
  // each Put below in range. With n = 2 the variables reach record 5 and data starts at record 6
  // by default.
  const std::size_t records = std::max(first_record > 0 ? first_record - 1 + data_records : 0,
                                       std::max<std::size_t>(2 * n + 1, 1));
  std::string bytes(records * kRecord, '\0');

  Put(bytes, 0, signature_.substr(0, 3));
  Put(bytes, 4, SingleBytes(format_));
  Put(bytes, 8, SingleBytes(variable_count_.value_or(static_cast<double>(n))));
  // The header gets the value as given, unrounded, even when no data records are written for it.
  Put(bytes, 12, SingleBytes(first_data));

  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = (2 + 2 * i) * kRecord;  // record 3 + 2i
    Put(bytes, at + 3, SingleBytes(variables_[i].number));
    Put(bytes, at + 7, Field12(variables_[i].name));
    Put(bytes, at + 19, Field12(variables_[i].subheading));
    Put(bytes, at + 31, SingleBytes(variables_[i].layerFlag));
  }

  // Runs after the variables, so a first data record set low overwrites their records.
  for (std::size_t r = 0; r < data_records; ++r) {
    const std::size_t at = (first_record - 1 + r) * kRecord;
    // Slots after the end marker keep code 1 and zero bytes, as the
    // programs that write these files leave them.
    int codes[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (std::size_t s = 0; s < 14; ++s) {
      const std::size_t index = r * 14 + s;
      if (index >= slots.size()) break;
      const DfSlot& slot = slots[index];
      codes[s] = slot.code;
      if (slot.raw) {
        if (slot.raw->size() != 4) throw std::invalid_argument("a raw slot has 4 bytes");
        Put(bytes, at + 8 + 4 * s, *slot.raw);
      } else if (slot.code <= 2) {
        Put(bytes, at + 8 + 4 * s, SingleBytes(slot.value));
      }
    }
    double codes_a = 0;
    double codes_b = 0;
    // The codes become decimal digits, first slot leftmost: six 1s and then a 2 give 1111112. A
    // code above 9 would carry into its neighbour's digit.
    for (int s = 0; s < 7; ++s) codes_a = codes_a * 10 + codes[s];
    for (int s = 7; s < 14; ++s) codes_b = codes_b * 10 + codes[s];
    // There is no early exit, so the last entry for an index wins; an index without a data record
    // has no effect.
    for (const auto& [index, values] : codes_values_) {
      if (static_cast<std::size_t>(index) == r) {
        codes_a = values.first;
        codes_b = values.second;
      }
    }
    Put(bytes, at, SingleBytes(codes_a));
    Put(bytes, at + 4, SingleBytes(codes_b));
  }
  return bytes;
}

}  // namespace vaq::testing
