#include "services/numbers/shortest_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vaq {
namespace {

// The value in scientific notation with `digits` significant digits,
// correctly rounded: its digits (no point) and its decimal exponent.
void Scientific(double value, int digits, std::string& mantissa, int& exponent) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  const std::string_view all(text);
  const std::size_t e = all.find('e');
  mantissa.clear();
  for (char c : all.substr(0, e)) {
    if (c >= '0' && c <= '9') mantissa += c;
  }
  exponent = std::atoi(text + e + 1);
}

bool ReadsBack(double value, int digits) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  return std::strtod(text, nullptr) == value;
}

}  // namespace

std::string ShortestNumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return sign + "0";
  int digits = 1;
  while (digits < 17 && !ReadsBack(magnitude, digits)) ++digits;
  std::string mantissa;
  int exponent = 0;
  Scientific(magnitude, digits, mantissa, exponent);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  const int count = static_cast<int>(mantissa.size());

  // Scientific: d[.ddd]e±XX, at least two exponent digits.
  std::string scientific = mantissa.substr(0, 1);
  if (count > 1) scientific += "." + mantissa.substr(1);
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+',
                std::abs(exponent));
  scientific += exponent_text;

  // Fixed: the digits with the point placed by the exponent; a whole
  // number with all its digits, exact ("9866990959382757376").
  std::string fixed;
  if (exponent >= count - 1) {
    char whole[320];
    std::snprintf(whole, sizeof whole, "%.0f", magnitude);
    fixed = whole;
  } else if (exponent >= 0) {
    fixed = mantissa.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
            mantissa.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  }
  return sign + (scientific.size() < fixed.size() ? scientific : fixed);
}

}  // namespace vaq
