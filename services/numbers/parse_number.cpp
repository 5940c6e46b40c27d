// Text to number, and real to 16-bit integer.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "services/errors/errors.h"
#include "services/numbers/numbers.h"

namespace vaq {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Largest magnitude a real may have (just below 2^127), and the smallest.
const double kLargestReal = std::ldexp(1.0, 127) * (1.0 - std::ldexp(1.0, -53));
const double kSmallestReal = std::ldexp(1.0, -128);

// Exponents are accumulated only up to this size: a mantissa of any length
// cannot bring a larger one back into range.
constexpr long long kExponentCap = 1'000'000'000;

}  // namespace

// Reads blanks/tabs/line feeds, an optional sign, digits with at most one
// point, and an optional exponent ("E" or "D", either case, optional sign,
// digits). The value is correctly rounded from the decimal text read. It
// saturates at the largest real magnitude and flushes magnitudes below the
// smallest real to zero, as the 4-byte format has no other values.
double ParseNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t mantissa_start = i;
  bool point = false;
  bool nonzero = false;
  // Where the first nonzero digit stands, to tell overflow from underflow.
  long long integer_digits = 0;  // integer digits from the first nonzero one
  long long fraction_zeros = 0;  // zeros after the point before a nonzero digit
  for (; i < size; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      if (!point) {
        if (nonzero || c != '0') ++integer_digits;
      } else if (!nonzero && c == '0') {
        ++fraction_zeros;
      }
      if (c != '0') nonzero = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!nonzero) return 0.0;  // no digit, or only zeros
  const long long magnitude = integer_digits > 0 ? integer_digits : -fraction_zeros;
  const std::size_t mantissa_end = i;

  long long exponent = 0;
  if (i < size && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < size && (text[j] == '+' || text[j] == '-')) {
      exponent_negative = text[j] == '-';
      ++j;
    }
    for (; j < size && IsDigit(text[j]); ++j) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[j] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  // from_chars takes neither a "+" nor a "D": give it the plain form.
  std::string plain(text.substr(mantissa_start, mantissa_end - mantissa_start));
  if (exponent != 0) {
    plain += 'e';
    plain += std::to_string(exponent);
  }
  double value = 0.0;
  const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    value = magnitude + exponent > 0 ? kLargestReal : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;  // cannot happen: the text was checked above
  }
  if (value > kLargestReal) value = kLargestReal;
  if (value < kSmallestReal) return 0.0;
  return negative ? -value : value;
}

// Half away from zero; std::round is exact where |value| + 0.5 in floating
// point is not (0.49999999999999994 stays 0).
int RoundToInteger(double value) {
  const double rounded = std::round(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) RaiseError(kOverflow);
  return static_cast<int>(rounded);
}

}  // namespace vaq
