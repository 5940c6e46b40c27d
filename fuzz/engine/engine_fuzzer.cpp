// The engine core under libFuzzer: data-file bytes from memory into DIF and
// CSV bytes in memory (one reading feeds both writers, up to a budget of
// value slots), no file system per run. Beyond the sanitizers it checks that
//  - the translation and the metadata agree on the file's fate (the same
//    refusal or error number, the same row count), and the DIF output is
//    whole 128-byte blocks within a small multiple of the input;
//  - a file source gives the same bytes as the memory source (on a sample
//    of runs, through a memory file, so no disk is touched);
//  - the diagnosis never throws, refuses what the translation refuses (and
//    names a first data record that raises 63 or 5 as fatal), counts the
//    same rows for what it reads, and salvage of what it can read gives
//    exactly its rows;
//  - salvage of a prefix of a file translated whole (damage as a cut copy
//    makes it) gives a prefix of its table.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/byte_sink.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"

namespace {

// Output per input byte: at most two cells of about 25 bytes for each 4-byte
// slot, plus the headings; 16 times the input and a constant cover it.
constexpr std::size_t kOutputFactor = 16;
constexpr std::size_t kOutputAllowance = 64 * 1024;
// Data slots translated per run at most (whole rows; the headings are free).
constexpr long kSlotBudget = 48;
// One run in this many also reads the input through a file source.
constexpr unsigned kFileSample = 32;
// One refused run in this many has its metadata read as well.
constexpr unsigned kRefusalSample = 4;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "engine_fuzzer: %s\n", what);
    std::abort();
  }
}

// How a reading ended: rows, a refusal, or a numbered error.
struct Outcome {
  long rows = -1;
  int refusal = -1;
  int error = 0;
  bool operator==(const Outcome&) const = default;
};

template <class Step>
Outcome Run(Step&& step) {
  Outcome outcome;
  try {
    outcome.rows = step().rows;
  } catch (const vaq::DataFileRefusal& refusal) {
    outcome.refusal = static_cast<int>(refusal.reason);
  } catch (const vaq::NumberedError& error) {
    outcome.error = error.Number();
  }
  return outcome;
}

Outcome Dif(vaq::RecordSource& source, vaq::MemoryByteSink& sink) {
  sink.Clear();
  vaq::DifWriter writer(sink, vaq::DifOptions{true});
  return Run([&] { return vaq::Translate(source, writer); });
}

// The input as a file: a memory file rewritten on each sampled run.
int MemoryFile() {
  static const int fd = [] {
    const int descriptor = ::memfd_create("engine-fuzz", MFD_CLOEXEC);
    Check(descriptor >= 0, "memfd_create failed");
    return descriptor;
  }();
  return fd;
}

void CompareWithFileSource(std::string_view bytes, const Outcome& outcome, const std::string& dif) {
  const int fd = MemoryFile();
  Check(::ftruncate(fd, 0) == 0, "ftruncate failed");
  Check(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
        "pwrite failed");
  const int copy = ::dup(fd);
  Check(copy >= 0, "dup failed");
  vaq::FileSource file(copy);
  static vaq::MemoryByteSink sink;
  Check(Dif(file, sink) == outcome, "file and memory sources end differently");
  Check(sink.Bytes() == dif, "file and memory sources give different bytes");
}

// The data rows of a table, each as the bytes of its cells.
class RowSink final : public vaq::CellSink {
 public:
  bool WantsNumberText() const override { return false; }
  void Begin(const vaq::Metadata&) override { rows.clear(); }
  void Row(vaq::RowKind kind, std::span<const vaq::TableCell> cells) override {
    if (kind != vaq::RowKind::kData) return;
    std::string row;
    for (const vaq::TableCell& cell : cells) {
      row += static_cast<char>(cell.kind);
      row.append(cell.text);
      row.append(reinterpret_cast<const char*>(&cell.value), sizeof cell.value);
    }
    rows.push_back(std::move(row));
  }
  void End() override {}
  std::vector<std::string> rows;
};

// The rows salvage reads from bytes (none when it reads nothing), checked
// against the diagnosis.
std::vector<std::string> SalvagedRows(std::string_view bytes) {
  vaq::MemorySource source(bytes);
  vaq::Metadata diagnosed;
  try {
    diagnosed = vaq::Diagnose(source);
  } catch (...) {
    Check(false, "the diagnosis threw");
  }
  RowSink sink;
  if (!vaq::IsSalvageable(diagnosed.problems)) return sink.rows;
  try {
    vaq::Translate(source, sink, vaq::SalvageOptions(diagnosed));
  } catch (...) {
    Check(false, "salvage of a file the diagnosis can read failed");
  }
  Check(static_cast<long>(sink.rows.size()) == diagnosed.rows, "salvage rows and diagnosis differ");
  return sink.rows;
}

// The diagnosis agrees with the translation's outcome.
void CompareWithDiagnosis(std::string_view bytes, const Outcome& outcome) {
  vaq::MemorySource source(bytes);
  vaq::Metadata diagnosed;
  try {
    diagnosed = vaq::Diagnose(source);
  } catch (...) {
    Check(false, "the diagnosis threw");
  }
  const auto refusal = vaq::RefusalFor(diagnosed);
  if (outcome.rows >= 0) {
    Check(!refusal, "the diagnosis refuses a file the translation reads");
    Check(diagnosed.rows == outcome.rows, "the diagnosis counts other rows");
  } else if (outcome.refusal >= 0) {
    Check(refusal && static_cast<int>(refusal->reason) == outcome.refusal,
          "the diagnosis refuses otherwise");
  } else {
    // 63 or 5 for the first data record, or any other error raised on the
    // way: fatal in the diagnosis.
    Check(!vaq::IsSalvageable(diagnosed.problems), "a raised error is not fatal in the diagnosis");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned runs = 0;
  static vaq::MemoryByteSink dif, csv;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The table is pulled row by row into both writers, up to a budget of
  // value slots: a long table only repeats the rows before it.
  vaq::MemorySource source(bytes);
  dif.Clear();
  csv.Clear();
  Outcome outcome;
  bool complete = true;
  try {
    vaq::TableReader reader(source);
    vaq::DifWriter dif_writer(dif, vaq::DifOptions{true});
    vaq::CsvWriter csv_writer(
        csv, vaq::CsvOptions{size % 2 == 0 ? vaq::TextEncoding::kUtf8 : vaq::TextEncoding::kCp437});
    dif_writer.Begin(reader.metadata());
    csv_writer.Begin(reader.metadata());
    vaq::RowKind kind;
    std::span<const vaq::TableCell> cells;
    long budget = kSlotBudget;
    while (complete && reader.Next(kind, cells)) {
      Check(cells.size() == static_cast<std::size_t>(reader.metadata().column_count),
            "a row of the wrong width");
      dif_writer.Row(kind, cells);
      csv_writer.Row(kind, cells);
      if (kind == vaq::RowKind::kData) {
        budget -= static_cast<long>(reader.metadata().variables.size());
        complete = budget > 0;
      }
    }
    outcome.rows = reader.metadata().rows;
    if (complete) {
      dif_writer.End();
      csv_writer.End();
      Check(dif.Bytes().size() % 128 == 0, "DIF output is not whole blocks");
      Check(dif.Bytes().size() <= kOutputFactor * size + kOutputAllowance, "output out of bounds");
      Check(csv.Bytes().size() <= kOutputFactor * size + kOutputAllowance, "output out of bounds");
    }
  } catch (const vaq::DataFileRefusal& refusal) {
    outcome.refusal = static_cast<int>(refusal.reason);
  } catch (const vaq::NumberedError& error) {
    outcome.error = error.Number();
  }

  // The metadata follows the value stream to its end: only for the files
  // translated whole, so that a run costs no more than its budget.
  // A refused file is checked on a sample of runs: the refusal is thrown
  // again, which costs more than the rest of such a run.
  const bool refused = outcome.rows < 0;
  if (complete && (!refused || runs % kRefusalSample == 0)) {
    const Outcome metadata = Run([&] { return vaq::ReadMetadata(source); });
    Check(metadata == outcome, "the metadata and the translation disagree");
    if (runs % kFileSample == 0) CompareWithFileSource(bytes, outcome, dif.Bytes());
    CompareWithDiagnosis(bytes, outcome);
    if (!refused) {
      // Cut where the input's first byte says, within its last 256 bytes,
      // but after the variable records (which a file may make overlap its
      // data: cut, they would describe other variables).
      const std::vector<std::string> whole = SalvagedRows(bytes);
      Check(static_cast<long>(whole.size()) == outcome.rows, "salvage changes a healthy table");
      vaq::MemorySource header(bytes);
      const std::size_t variables_end =
          static_cast<std::size_t>(1 + 2 * vaq::CheckHeader(header, 0, true).variable_records) *
          vaq::kRecordLength;
      const std::size_t cut =
          std::max(variables_end, size - std::min<std::size_t>(size, 1 + data[0]));
      const std::vector<std::string> part = SalvagedRows(bytes.substr(0, std::min(cut, size)));
      Check(part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin()),
            "salvage of a prefix is not a prefix of the table");
    }
  }
  ++runs;
  return 0;
}
