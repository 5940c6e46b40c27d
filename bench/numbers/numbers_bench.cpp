// Number text of 4-byte reals, beside std::to_chars of the same values as
// floats in general form with 7 significant digits.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include "services/numbers/numbers.h"

namespace {

// Times three ways of turning the same 4096 numbers into text: into a caller's buffer, as a
// returned value, and through std::to_chars. Each benchmark fetches the shared table before its
// timed loop, converts the whole table once per iteration, and then hands the state to
// CountValues, so the reported times compare directly.
constexpr int kValueCount = 4096;

// A mix like that of data files: whole numbers, values with two decimals,
// and raw bytes over every exponent.
// Reports the time per value as the counter "per_value".
void CountValues(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kValueCount);
  // The count is scaled by iterations, divided by the elapsed time and inverted, giving seconds
  // per value: 100 iterations in 4.096 ms are 409600 values, so 10 ns.
  state.counters["per_value"] = benchmark::Counter(
      kValueCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const std::vector<double>& Values() {
  // Built on the first call and then shared; the fixed seed repeats the same values in every run.
  static const std::vector<double> values = [] {
    std::mt19937 random(42);
    std::vector<double> out;
    out.reserve(kValueCount);
    for (int i = 0; i < kValueCount; ++i) {
      double value = 0;
      switch (i % 4) {
        case 0:
          value = static_cast<double>(random() % 100000);
          break;
        case 1:
          value = static_cast<double>(random() % 10000000) / 100.0;
          break;
        case 2:
          value = static_cast<double>(random() % 1000000) / 1000.0 - 500.0;
          break;
        default: {
          const auto word = random();
          // The last byte stays within 1 to 255: 254 gives 255, while 255 wraps to 1.
          std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(word),
                                            static_cast<std::uint8_t>(word >> 8),
                                            static_cast<std::uint8_t>(word >> 16),
                                            static_cast<std::uint8_t>(1 + (word >> 24) % 255)};
          value = vaq::DecodeSingle(bytes.data());
          break;
        }
      }
      // The round trip leaves each double holding exactly what a 4-byte real can store.
      out.push_back(vaq::DecodeSingle(vaq::EncodeSingle(value).data()));
    }
    return out;
  }();
  return values;
}

void BM_NumberTextTo(benchmark::State& state) {
  const auto& values = Values();
  char buffer[16];
  for (auto _ : state) {
    for (double v : values) {
      benchmark::DoNotOptimize(vaq::NumberTextTo(buffer, v));
      // Makes the compiler treat the buffer's bytes as read, so the writes are not dropped.
      benchmark::ClobberMemory();
    }
  }
  CountValues(state);
}
BENCHMARK(BM_NumberTextTo);

void BM_NumberText(benchmark::State& state) {
  const auto& values = Values();
  for (auto _ : state) {
    for (double v : values) benchmark::DoNotOptimize(vaq::NumberText(v));
  }
  CountValues(state);
}
BENCHMARK(BM_NumberText);

void BM_ToCharsGeneral7(benchmark::State& state) {
  std::vector<float> floats;
  // Narrowed before the loop, so the conversion is not timed.
  for (double v : Values()) floats.push_back(static_cast<float>(v));
  char buffer[32];
  for (auto _ : state) {
    for (float f : floats) {
      benchmark::DoNotOptimize(
          std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::general, 7).ptr);
      benchmark::ClobberMemory();
    }
  }
  CountValues(state);
}
BENCHMARK(BM_ToCharsGeneral7);

}  // namespace

BENCHMARK_MAIN();
