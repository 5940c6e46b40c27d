// Translation throughput on generated data files of 64 MiB, against floors
// measured in the same run, with the ratios printed at the end. Each ratio
// compares like with like: the same threads and the same sync.
//   Translate/mixed (synced)  vs  dd writing the same bytes with conv=fsync;
//   Translate/text, /number   vs  ComputeFloor of the same file: a minimal
//     loop that decodes each single, formats numbers with
//     std::to_chars(float, general, 7) and writes the same DIF shape.
// Per core, the translation and the floor run on one thread each. On T
// threads (VAQ_BENCH_THREADS, default: the hardware's, at most 6), the
// translation splits one file across them, and the floor's figure is that
// of T floors at once, each on a file of its own, per file: the time of one
// file's worth of work when T cores do it. Where a floor syncs, the
// translation syncs too (into a staged output, as the programs write);
// where it does not, neither does the translation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/large_data_file.h"
#include "services/files/staged_output.h"
#include "services/numbers/numbers.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/write_table.h"

namespace {

namespace fs = std::filesystem;
using vaq::bench::LargeFileKind;

constexpr std::uint64_t kInputBytes = 64ull * 1024 * 1024;

struct Workspace {
  Workspace() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vaq-engine-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    for (const auto& [kind, name] :
         {std::pair{LargeFileKind::kMixed, "MIXED"}, std::pair{LargeFileKind::kText, "TEXT"},
          std::pair{LargeFileKind::kNumber, "NUMBER"}}) {
      const fs::path input = folder / (std::string(name) + ".DF");
      vaq::bench::WriteLargeDataFile(input, kInputBytes, kind);
      inputs[kind] = input;
    }
  }
  ~Workspace() {
    std::error_code error;
    fs::remove_all(folder, error);
  }
  fs::path folder;
  std::map<LargeFileKind, fs::path> inputs;
};

Workspace& Work() {
  static Workspace workspace;
  return workspace;
}

fs::path OutputOf(LargeFileKind kind, const char* what) {
  return Work().folder / (Work().inputs[kind].stem().string() + "." + what);
}

// A plain file written as the compute floor writes its own: no staging.
class PlainFile final : public vaq::ByteSink {
 public:
  explicit PlainFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) std::abort();
  }
  ~PlainFile() override { ::close(fd_); }
  void Write(std::string_view bytes) override {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
  }

 private:
  int fd_;
};

void TranslateInto(LargeFileKind kind, vaq::ByteSink& output, int threads) {
  const fs::path input = Work().inputs[kind];
  vaq::FileSource source(input);
  vaq::WriteOptions options;
  options.threads = threads;
  options.reopen = [&input] { return std::make_unique<vaq::FileSource>(input); };
  vaq::WriteTable(source, options, output);
}

// The core's translation of one file: synced into a staged output as the
// programs write it (fsync, rename, folder sync), or unsynced into a plain
// file as the compute floor writes its own (a rename over an earlier file
// would make ext4 write the data out at once).
void TranslateOnce(LargeFileKind kind, bool sync, int threads) {
  if (sync) {
    vaq::StagedOutput output(OutputOf(kind, "DIF"));
    TranslateInto(kind, output, threads);
    output.Commit(true);
  } else {
    PlainFile output(OutputOf(kind, "DIF"));
    TranslateInto(kind, output, threads);
  }
}

void Translate(benchmark::State& state, LargeFileKind kind, bool sync, int threads) {
  for (auto _ : state) TranslateOnce(kind, sync, threads);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputBytes));
  state.counters["output_MiB"] =
      static_cast<double>(fs::file_size(OutputOf(kind, "DIF"))) / (1024 * 1024);
}

// dd writing the translation's bytes to the same file system, synced.
void DdFloor(benchmark::State& state, LargeFileKind kind) {
  const fs::path source = OutputOf(kind, "DIF");
  if (!fs::exists(source)) TranslateOnce(kind, false, 1);
  const std::string command = "dd if='" + source.string() + "' of='" +
                              OutputOf(kind, "COPY").string() + "' bs=1M conv=fsync status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("dd failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputBytes));
}

// The compute floor: the header and variable records parsed plainly, then
// every record read in large blocks, every slot's code and value decoded,
// and the same DIF cells written, numbers by std::to_chars.
class FloorWriter {
 public:
  explicit FloorWriter(int fd) : fd_(fd), out_(kBuffer + 256) {}
  void Put(std::string_view text) {
    std::memcpy(out_.data() + used_, text.data(), text.size());
    used_ += text.size();
    if (used_ >= kBuffer) Flush();
  }
  void Number(float value) {
    char* line = out_.data() + used_;
    std::memcpy(line, "0,", 2);
    char* at = line + 2;
    if (!(value < 0)) *at++ = ' ';
    at = std::to_chars(at, at + 40, value, std::chars_format::general, 7).ptr;
    std::memcpy(at, " \r\nV\r\n", 6);
    used_ = static_cast<std::size_t>(at + 6 - out_.data());
    if (used_ >= kBuffer) Flush();
  }
  void Quoted(std::string_view text) {
    Put("1,0\r\n\"");
    Put(text);
    Put("\"\r\n");
  }
  void Plain(std::string_view text) {
    Put("1,0\r\n");
    Put(text);
    Put("\r\n");
  }
  void Flush() {
    if (::write(fd_, out_.data(), used_) != static_cast<ssize_t>(used_)) std::abort();
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBuffer = 256 * 1024;
  int fd_;
  std::vector<char> out_;
  std::size_t used_ = 0;
};

void FloorOnce(LargeFileKind kind, bool sync, int copy = 0) {
  const fs::path input = Work().inputs[kind];
  const int source = ::open(input.c_str(), O_RDONLY);
  const std::string what = copy == 0 ? "FLOOR" : "FLOOR" + std::to_string(copy);
  const int sink = ::open(OutputOf(kind, what.c_str()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (source < 0 || sink < 0) std::abort();
  constexpr std::size_t kRead = 1 << 20;
  std::vector<char> in(kRead);
  if (::pread(source, in.data(), kRead, 0) <= 0) std::abort();
  auto single = [](const char* at) {
    return vaq::DecodeSingle(reinterpret_cast<const std::uint8_t*>(at));
  };
  const int variables = static_cast<int>(single(in.data() + 8));
  const long first = static_cast<long>(single(in.data() + 12));
  struct Variable {
    bool input, layer;
    std::string name, subheading;
  };
  std::vector<Variable> table(static_cast<std::size_t>(variables));
  for (long r = 3; r < first; r += 2) {
    const char* record = in.data() + 64 * (r - 1);
    const double number = single(record + 3);
    Variable& v = table[static_cast<std::size_t>(std::fabs(number)) - 1];
    v = {number > 0, single(record + 31) < 0, std::string(record + 7, 12),
         std::string(record + 19, 12)};
  }
  static const char* const kLayers[8] = {"NO LAYER PRESENT", "DRY SOIL",      "WET SOIL",
                                         "WET SOFT ROCK",    "DRY SOFT ROCK", "HARD ROCK",
                                         "NORMAL RADIATION", "HIGH RADIATION"};
  FloorWriter out(sink);
  int columns = 0;
  for (const Variable& v : table) columns += v.input ? 1 : 2;
  out.Put("TABLE\r\n0,1\r\n\"\"\r\nTUPLES\r\n");
  out.Number(static_cast<float>(columns));
  out.Put("\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n");
  for (const Variable& v : table) {
    if (!v.input) out.Quoted("            ");
    out.Quoted(v.input ? "INPUT       " : "OUTPUT      ");
  }
  for (int row = 0; row < 2; ++row) {
    out.Put("-1,0\r\nBOT\r\n");
    for (const Variable& v : table) {
      if (!v.input) out.Quoted("            ");
      out.Quoted(row == 0 ? v.name : v.subheading);
    }
  }
  auto value_cell = [&](const Variable& v, double value) {
    if (v.layer) {
      const double index = std::round(value);
      if (index >= 0 && index < 8) return out.Quoted(kLayers[static_cast<int>(index)]);
    }
    out.Number(static_cast<float>(value));
  };
  off_t offset = 64 * (first - 1);
  int variable = 0;
  bool done = false;
  while (!done) {
    const ssize_t got = ::pread(source, in.data(), kRead, offset);
    if (got < 64) break;
    for (std::size_t at = 0; at + 64 <= static_cast<std::size_t>(got) && !done; at += 64) {
      const char* record = in.data() + at;
      char codes[2][16];
      std::to_chars(codes[0], codes[0] + 16, static_cast<long>(single(record)));
      std::to_chars(codes[1], codes[1] + 16, static_cast<long>(single(record + 4)));
      for (int slot = 2; slot <= 15; ++slot) {
        const char* cell = record + 4 * slot;
        if (variable == 0) {
          if (std::memcmp(cell, "EOD ", 4) == 0) {
            done = true;
            break;
          }
          out.Put("-1,0\r\nBOT\r\n");
        }
        const Variable& v = table[static_cast<std::size_t>(variable)];
        variable = (variable + 1) % variables;
        const int code = codes[slot > 8][(slot - 2) % 7] - '0';
        const double value = code <= 2 ? single(cell) : 0;
        if (v.input) {
          if (code <= 2) {
            value_cell(v, value);
          } else {
            out.Quoted("");
          }
          continue;
        }
        switch (code) {
          case 2:
            out.Quoted("* => ");
            value_cell(v, value);
            break;
          case 3:
            out.Quoted("* => ");
            out.Plain("*******");
            break;
          case 4:
            out.Quoted("# => ");
            out.Plain("#######");
            break;
          default:
            out.Quoted("");
            value_cell(v, value);
            break;
        }
      }
    }
    offset += got;
  }
  out.Put("-1,0\r\nBOT\r\n-1,0\r\nEOD\r\n\x1a");
  out.Flush();
  if (sync && ::fsync(sink) != 0) std::abort();
  ::close(source);
  ::close(sink);
}

// threads floors at once, each on its own output; the time is reported per
// file (the iteration's time divided by threads).
void ComputeFloor(benchmark::State& state, LargeFileKind kind, bool sync, int threads) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (threads <= 1) {
      FloorOnce(kind, sync);
    } else {
      std::vector<std::thread> floors;
      for (int i = 0; i < threads; ++i) floors.emplace_back([=] { FloorOnce(kind, sync, i); });
      for (std::thread& floor : floors) floor.join();
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        std::max(1, threads));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputBytes));
  state.counters["output_MiB"] =
      static_cast<double>(fs::file_size(OutputOf(kind, "FLOOR"))) / (1024 * 1024);
}

int Threads() {
  const char* text = std::getenv("VAQ_BENCH_THREADS");
  return text != nullptr ? std::atoi(text) : vaq::DefaultTranslationThreads();
}

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  const int threads = Threads();
  auto add = [](const char* name, auto&&... args) {
    return benchmark::RegisterBenchmark(name, args...)->Unit(benchmark::kMillisecond)->MinTime(2);
  };
  add("Translate/mixed/sync", Translate, LargeFileKind::kMixed, true, threads)->UseRealTime();
  add("Dd/mixed/sync", DdFloor, LargeFileKind::kMixed)->UseRealTime();
  add("Translate/text/one-thread", Translate, LargeFileKind::kText, false, 1)->UseRealTime();
  add("ComputeFloor/text/one-thread", ComputeFloor, LargeFileKind::kText, false, 1)
      ->UseManualTime();
  add("Translate/number/one-thread", Translate, LargeFileKind::kNumber, false, 1)->UseRealTime();
  add("ComputeFloor/number/one-thread", ComputeFloor, LargeFileKind::kNumber, false, 1)
      ->UseManualTime();
  add("Translate/mixed/one-thread", Translate, LargeFileKind::kMixed, false, 1)->UseRealTime();
  add("ComputeFloor/mixed/one-thread", ComputeFloor, LargeFileKind::kMixed, false, 1)
      ->UseManualTime();
  if (threads > 1) {
    add("Translate/text/threads", Translate, LargeFileKind::kText, false, threads)->UseRealTime();
    add("ComputeFloor/text/threads", ComputeFloor, LargeFileKind::kText, false, threads)
        ->UseManualTime();
    add("Translate/number/threads", Translate, LargeFileKind::kNumber, false, threads)
        ->UseRealTime();
    add("ComputeFloor/number/threads", ComputeFloor, LargeFileKind::kNumber, false, threads)
        ->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const char* a, const char* b, double goal) {
    const auto x = reporter.seconds.find(a), y = reporter.seconds.find(b);
    if (x == reporter.seconds.end() || y == reporter.seconds.end()) return;
    std::printf("%-44s %5.2f x (goal <= %.2f)\n", what, x->second / y->second, goal);
  };
  std::printf("\nthreads: %d (translation and floors alike; dd: one)\n", threads);
  ratio("mixed, synced: translation / dd conv=fsync", "Translate/mixed/sync", "Dd/mixed/sync", 1.3);
  std::printf("per core (one thread each):\n");
  ratio("text-heavy: translation / to_chars floor", "Translate/text/one-thread",
        "ComputeFloor/text/one-thread", 0.6);
  ratio("number-heavy: translation / to_chars floor", "Translate/number/one-thread",
        "ComputeFloor/number/one-thread", 0.45);
  ratio("mixed: translation / to_chars floor", "Translate/mixed/one-thread",
        "ComputeFloor/mixed/one-thread", 1.0);
  if (threads > 1) {
    std::printf("on %d threads each:\n", threads);
    ratio("text-heavy: translation / to_chars floor", "Translate/text/threads",
          "ComputeFloor/text/threads", 0.6);
    ratio("number-heavy: translation / to_chars floor", "Translate/number/threads",
          "ComputeFloor/number/threads", 0.45);
  }
  benchmark::Shutdown();
  return 0;
}
