// What the diagnosis of damaged files costs, on a generated data file of
// 64 MiB (eight variables, mixed cells), with the ratios printed at the end:
//   Diagnose (dftodif --info and --check)  vs  ReadMetadata (the row-start
//     hops that --info made before) and vs a normal DIF translation;
//   Salvage of the healthy file (the diagnosis, then the translation with
//     its rows)  vs  the normal translation;
//   Salvage of the same file cut short at 48 MiB, for scale.
// Translations write DIF into a sink that counts the bytes and drops them
// (the disk's speed, shared with whatever else runs, would hide the
// engine's), on VAQ_BENCH_THREADS threads (default: the hardware's, at most 6). On a shared
// machine run it with --benchmark_repetitions=5: the ratios use the medians.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/engine/large_data_file.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/parallel_translation.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/write_table.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kInputBytes = 64ull * 1024 * 1024;
constexpr std::uint64_t kCutBytes = 48ull * 1024 * 1024 + 1000;

struct Workspace {
  Workspace() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vaq-damage-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    healthy = folder / "MIXED.DF";
    cut = folder / "CUT.DF";
    vaq::bench::WriteLargeDataFile(healthy, kInputBytes, vaq::bench::LargeFileKind::kMixed);
    fs::copy_file(healthy, cut);
    fs::resize_file(cut, kCutBytes);
  }
  ~Workspace() {
    std::error_code error;
    fs::remove_all(folder, error);
  }
  fs::path folder, healthy, cut;
};

Workspace& Work() {
  static Workspace workspace;
  return workspace;
}

// Counts what it is given and keeps nothing.
class DiscardSink final : public vaq::ByteSink {
 public:
  void Write(std::string_view bytes) override { size_ += bytes.size(); }
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t size_ = 0;
};

int Threads() {
  const char* text = std::getenv("VAQ_BENCH_THREADS");
  return text != nullptr ? std::atoi(text) : vaq::DefaultTranslationThreads();
}

long Write(const fs::path& input, bool salvage, int threads) {
  vaq::FileSource source(input);
  vaq::WriteOptions options;
  options.threads = threads;
  options.reopen = [&input] { return std::make_unique<vaq::FileSource>(input); };
  if (salvage) {
    const vaq::Metadata diagnosed = vaq::Diagnose(source);
    if (!vaq::IsSalvageable(diagnosed.problems)) std::abort();
    options.translate = vaq::SalvageOptions(diagnosed);
  }
  DiscardSink out;
  const long rows = vaq::WriteTable(source, options, out).metadata.rows;
  benchmark::DoNotOptimize(out.size());
  return rows;
}

void Translate(benchmark::State& state, int threads) {
  for (auto _ : state) benchmark::DoNotOptimize(Write(Work().healthy, false, threads));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputBytes));
}

void Salvage(benchmark::State& state, bool cut, int threads) {
  long rows = 0;
  for (auto _ : state) rows = Write(cut ? Work().cut : Work().healthy, true, threads);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (cut ? kCutBytes : kInputBytes)));
  state.counters["rows"] = static_cast<double>(rows);
}

void Diagnose(benchmark::State& state) {
  std::size_t problems = 0;
  for (auto _ : state) {
    vaq::FileSource source(Work().healthy);
    problems = vaq::Diagnose(source).problems.size();
  }
  if (problems != 0) state.SkipWithError("the healthy file has problems");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputBytes));
}

void ReadMetadata(benchmark::State& state) {
  for (auto _ : state) {
    vaq::FileSource source(Work().healthy);
    benchmark::DoNotOptimize(vaq::ReadMetadata(source).rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputBytes));
}

class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The median of repetitions (--benchmark_repetitions=N) where there
    // are some: the machine may be shared.
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds[name] = run.GetAdjustedRealTime() / 1e3;  // reported in ms
        medians.insert(name);
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians.count(name)) {
        seconds[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  std::map<std::string, double> seconds;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  const int threads = Threads();
  auto add = [](const char* name, auto&&... args) {
    return benchmark::RegisterBenchmark(name, args...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
  };
  add("ReadMetadata", ReadMetadata);
  add("Diagnose", Diagnose);
  add("Translate", Translate, threads);
  add("Salvage/healthy", Salvage, false, threads);
  add("Salvage/cut", Salvage, true, threads);
  add("Translate/one-thread", Translate, 1);
  add("Salvage/healthy/one-thread", Salvage, false, 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const char* a, const char* b) {
    const auto x = reporter.seconds.find(a), y = reporter.seconds.find(b);
    if (x == reporter.seconds.end() || y == reporter.seconds.end()) return;
    std::printf("%-48s %6.3f x\n", what, x->second / y->second);
  };
  std::printf("\nthreads: %d\n", threads);
  ratio("diagnosis / row-start hops (ReadMetadata)", "Diagnose", "ReadMetadata");
  ratio("diagnosis / translation", "Diagnose", "Translate");
  ratio("salvage of a healthy file / translation", "Salvage/healthy", "Translate");
  ratio("the same, one thread", "Salvage/healthy/one-thread", "Translate/one-thread");
  benchmark::Shutdown();
  return 0;
}
