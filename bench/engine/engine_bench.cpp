// Translation throughput on a generated data file of about 64 MiB, side by
// side with two floors measured in the same run:
//   CatFloor      cat writing the same number of output bytes (the I/O floor);
//   ComputeFloor  a minimal loop that only decodes the values, formats them
//                 with std::to_chars and writes lines of the same shape.
// The goal is a translation within 1.5 times the compute floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/engine/large_data_file.h"
#include "services/files/disk_file.h"
#include "services/numbers/numbers.h"
#include "translator/engine/translator_state.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kInputBytes = 64ull * 1024 * 1024;

struct Workspace {
  Workspace() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vaq-engine-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    input = folder / "BIG.DF";
    vaq::bench::WriteLargeDataFile(input, kInputBytes);
    input_size = fs::file_size(input);
  }
  ~Workspace() {
    std::error_code error;
    fs::remove_all(folder, error);
  }
  fs::path folder;
  fs::path input;
  std::uintmax_t input_size = 0;
  std::uintmax_t output_size = 0;  // set by the first translation
};

Workspace& Work() {
  static Workspace workspace;
  return workspace;
}

void Translate(benchmark::State& state) {
  Workspace& work = Work();
  vaq::TranslatorState translator;
  translator.DriveLetter = "C";
  translator.BaseName = "BIG";
  vaq::LoadLayerNames(translator);
  vaq::DiskFile files(work.folder, 'C');
  const fs::path output = work.folder / "BIG.DIF";
  for (auto _ : state) {
    vaq::TranslateDataFile(translator, files, {work.input, output, vaq::OutputKind::kDif});
    if (translator.TranslationFailed != 0) {
      state.SkipWithError(translator.MessageText.c_str());
      return;
    }
  }
  work.output_size = fs::file_size(output);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * work.input_size));
  state.counters["output_MiB"] = static_cast<double>(work.output_size) / (1024 * 1024);
}

// The I/O floor: cat copies a file of the translation's output size.
void CatFloor(benchmark::State& state) {
  Workspace& work = Work();
  const fs::path source = work.folder / "BIG.DIF";
  if (!fs::exists(source)) {
    state.SkipWithError("run after Translate");
    return;
  }
  const std::string command =
      "cat '" + source.string() + "' > '" + (work.folder / "COPY.DIF").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cat failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * work.input_size));
}

// The compute floor: read the records in large blocks, decode every value
// slot up to the end marker, format it with std::to_chars and write DIF-shaped
// number lines through a 64 KiB buffer.
void ComputeFloor(benchmark::State& state) {
  Workspace& work = Work();
  const std::string output = (work.folder / "FLOOR.DIF").string();
  constexpr std::size_t kRead = 1 << 20;
  constexpr std::size_t kWrite = 64 * 1024;
  std::string in(kRead, '\0');
  std::string out(kWrite + 64, '\0');
  std::uint64_t written = 0;
  for (auto _ : state) {
    const int source = ::open(work.input.c_str(), O_RDONLY);
    const int sink = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t used = 0;
    const std::size_t first_data_offset = (2 * vaq::bench::kLargeFileVariables + 1) * 64;
    std::size_t offset = 0;
    bool done = false;
    written = 0;
    auto flush = [&] {
      if (::write(sink, out.data(), used) != static_cast<ssize_t>(used)) std::abort();
      written += used;
      used = 0;
    };
    while (!done) {
      const ssize_t got = ::read(source, in.data(), kRead);
      if (got <= 0) break;
      for (std::size_t at = 0; at + 64 <= static_cast<std::size_t>(got) && !done; at += 64) {
        if (offset + at < first_data_offset) continue;
        const char* record = in.data() + at;
        for (int slot = 2; slot <= 15; ++slot) {
          const char* cell = record + 4 * slot;
          if (std::memcmp(cell, "EOD ", 4) == 0) {
            done = true;
            break;
          }
          const auto value =
              static_cast<float>(vaq::DecodeSingle(reinterpret_cast<const std::uint8_t*>(cell)));
          char* line = out.data() + used;
          line[0] = '0';
          line[1] = ',';
          line[2] = ' ';
          char* end = std::to_chars(line + 3, line + 40, value).ptr;
          std::memcpy(end, " \r\nV\r\n", 6);
          used = static_cast<std::size_t>(end + 6 - out.data());
          if (used >= kWrite) flush();
        }
      }
      offset += static_cast<std::size_t>(got);
    }
    flush();
    ::close(source);
    ::close(sink);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * work.input_size));
  state.counters["output_MiB"] = static_cast<double>(written) / (1024 * 1024);
}

BENCHMARK(Translate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(CatFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ComputeFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
