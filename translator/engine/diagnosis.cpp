/*
 * Finds out what is wrong with a data file and how much of it can still be read, then puts the
 * findings into words. Diagnose settles the header first and stops there with one fatal problem
 * when it is refused; otherwise ScanStream walks the value stream for rows, zeroed records and the
 * end marker. The Metadata it returns feeds the rest: RefusalFor, SalvageOptions and the report
 * functions. SalvageReport and RefusalDetail search the messages for phrases put there by
 * Diagnose, so such wording must change in both places.
 */
#include "translator/engine/diagnosis.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "services/numbers/numbers.h"
#include "translator/engine/data_records.h"
#include "translator/engine/translation_messages.h"

namespace vaq {
namespace {

// Serves the prefix test on a file cut inside its marker; IsEndMarker spells out the same four
// characters itself.
constexpr std::string_view kEndMarker = "EOD ";

std::string Whole(long n) { return std::to_string(n); }

// A single as its number text without the sign position's blank.
std::string Number(double value) {
  std::string text = NumberText(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Rows(1, "complete") gives "1 complete row". SalvageReport rebuilds this text to find it in a
// message, so both uses must go through here.
std::string Rows(long n, std::string_view what = "") {
  std::string text = Whole(n) + " ";
  if (!what.empty()) text += std::string(what) + " ";
  return text + (n == 1 ? "row" : "rows");
}

bool AllZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// Records count from 1, so record 3 starts at byte 128.
std::uint64_t RecordOffset(long record) {
  return static_cast<std::uint64_t>(record - 1) * kRecordLength;
}

// Sets refuses for fatal problems; a milder problem that must also stop a plain translation has it
// set by the caller afterwards.
Problem Make(ProblemKind kind, Severity severity, long record, std::uint64_t offset,
             std::string message) {
  Problem problem;
  problem.kind = kind;
  problem.severity = severity;
  problem.record = record;
  problem.offset = offset;
  problem.message = std::move(message);
  problem.refuses = severity == Severity::kFatal;
  return problem;
}

// The value stream of a file read with n variables from record `first`: its
// row starts hopped over, each record's bytes checked for a run of zeros.
struct StreamScan {
  bool end_marker = false;
  long marker_record = 0;
  long rows = 0;  // before the end marker; without it, the complete rows written
  // Without the end marker:
  long filler_rows = 0;                          // complete rows of zero bytes after the last row
  bool row_cut = false;                          // a row cut in two by the end of the file
  bool marker_cut = false;                       // the file ends inside what may be the end marker
  std::vector<std::pair<long, long>> zero_runs;  // first and last record
  // Runs past kMaxZeroRuns, told together: how many, their records, and
  // the first and last of them.
  long more_runs = 0;
  long more_records = 0;
  long more_first = 0;
  long more_last = 0;

  // Runs must come in ascending order, since more_last is simply the latest one. With 66 runs, 64
  // are listed and more_runs ends at 2, more_first being the start of the 65th.
  void AddRun(long a, long b) {
    if (zero_runs.size() < kMaxZeroRuns) {
      zero_runs.emplace_back(a, b);
      return;
    }
    if (more_runs++ == 0) more_first = a;
    more_records += b - a + 1;
    more_last = b;
  }
  // A file of many short runs gives a bounded list.
  static constexpr std::size_t kMaxZeroRuns = 64;
};

// Stream indexes count value slots from 0 at slot 2 of record first, 14 to a record. n must be at
// least 1, as the walk advances by n and the row counts divide by it. Without zero_checks
// last_nonzero stays -1, so a stream lacking its marker reports 0 rows: such a call is good for
// end_marker alone.
StreamScan ScanStream(RecordSource& source, long first, long n, std::uint64_t size,
                      bool zero_checks) {
  StreamScan scan;
  const long record_count = source.RecordCount();
  long next_start = 0;     // stream index of the next row start
  long last_nonzero = -1;  // stream index of the last slot holding a byte other than 0
  // 0 means that no run is open, which works because record numbers start at 1.
  long run_start = 0;
  long rows_started = 0;
  bool stream_ended = false;
  for (long k = first; k <= record_count && !stream_ended; ++k) {
    const std::string_view record = source.Record(k);
    const long base = (k - first) * kSlotsPerRecord;
    if (zero_checks) {
      if (AllZero(record)) {
        if (run_start == 0) run_start = k;
      } else {
        if (run_start != 0) scan.AddRun(run_start, k - 1);
        run_start = 0;
        // Searched from the back, so the first hit is the record's last nonzero slot. The codes in
        // the first 8 bytes are not looked at here: a record with codes but zero values does not
        // move last_nonzero.
        for (int slot = kLastSlot; slot >= kFirstSlot; --slot) {
          if (!AllZero(record.substr(4 * static_cast<std::size_t>(slot), 4))) {
            last_nonzero = base + slot - kFirstSlot;
            break;
          }
        }
      }
    }
    // A row may start in one record and end in a later one, and a record may hold no row start.
    // With n = 20 the starts are 0, 20 and 40: slot 2 of the first record, slot 8 of the second
    // and slot 14 of the third.
    while (next_start < base + kSlotsPerRecord) {
      const int slot = kFirstSlot + static_cast<int>(next_start - base);
      // With a size of 100, slot 8 of record 2 ends at byte 100 and is examined, while slot 9
      // would end at 104 and stops the walk.
      if (RecordOffset(k) + 4 * static_cast<std::uint64_t>(slot) + 4 > size) {
        stream_ended = true;  // the row start is not wholly in the file
        break;
      }
      if (IsEndMarker(record.data() + 4 * slot)) {
        scan.end_marker = true;
        scan.marker_record = k;
        scan.rows = rows_started;
        if (run_start != 0) scan.AddRun(run_start, k - 1);
        return scan;
      }
      // Counted at the row's start, so at the marker the count is the number of rows before it.
      ++rows_started;
      next_start += n;
    }
  }
  if (run_start != 0) scan.AddRun(run_start, record_count);

  // Slots wholly in the file, and the complete rows they hold.
  const auto first_offset = RecordOffset(first);
  // A partial last record gives its slots after the 8 bytes of codes: 100 data bytes are one
  // record of 14 slots and 36 bytes more, (36 - 8) / 4 = 7, so 21 slots.
  long present = 0;
  if (size > first_offset) {
    const std::uint64_t data_bytes = size - first_offset;
    present = static_cast<long>(data_bytes / kRecordLength) * kSlotsPerRecord;
    const auto rest = static_cast<long>(data_bytes % kRecordLength);
    if (rest >= 8) present += (rest - 8) / 4;
  }
  const long complete = present / n;
  // Trailing rows of zero bytes are taken off, but zero rows followed by other data stay counted.
  // With n = 5, 21 slots present and last_nonzero 11, there are 4 complete rows, of which 3 count
  // and 1 is filler.
  const long nonzero_rows = last_nonzero < 0 ? 0 : last_nonzero / n + 1;
  scan.rows = std::min(complete, nonzero_rows);
  scan.filler_rows = complete - scan.rows;
  // The row after the complete ones: cut in two when any of its bytes are
  // in the file, unless they are zeros only or the start of "EOD ".
  const long cut_start = complete * n;
  const long record = first + cut_start / kSlotsPerRecord;
  const std::uint64_t cut_offset =
      RecordOffset(record) +
      4 * static_cast<std::uint64_t>(kFirstSlot + cut_start % kSlotsPerRecord);
  // A row start wholly in the file was already tested in the loop above, so this handles a first
  // cell of which just 1 to 3 bytes are left, such as "EO".
  if (cut_start >= present && cut_offset < size) {
    const auto length = static_cast<std::size_t>(size - cut_offset);
    const std::string_view cell = source.Record(record).substr(
        static_cast<std::size_t>(cut_offset - RecordOffset(record)), length);
    scan.marker_cut = kEndMarker.substr(0, length) == cell;
  }
  // A nonzero byte at or after the cut row's start is required, so zero padding is not reported as
  // a lost row. The same byte makes every complete row before it count, so a cut row and filler
  // rows never occur together.
  scan.row_cut = !scan.marker_cut && cut_offset < size && cut_start <= last_nonzero;
  return scan;
}

// The fatal problem of a header the translation refuses.
Problem HeaderProblem(RecordSource& source, const HeaderCheck& check, std::uint64_t size) {
  const long records = source.RecordCount();
  // Past the signature, a header without its fields read them as zeros:
  // a file refused as not valid for them was cut short in its header.
  if (check.refusal == DataFileRefusal::Reason::kNotValid &&
      check.failure != HeaderCheck::Failure::kSignature && size < 16) {
    return Make(ProblemKind::kCutShort, Severity::kFatal, 1, size,
                "cut short at byte " + Whole(static_cast<long>(size)) + ", inside the header");
  }
  // Offsets 4, 8 and 12 below point at the header's format version, variable count and first data
  // record. The last of them ends at byte 16, which is the limit in the size test above.
  switch (check.failure) {
    case HeaderCheck::Failure::kSignature: {
      std::string why = "record 1 does not start with \"$DF\"";
      if (size < 3) {
        why = "the file is only " + Whole(static_cast<long>(size)) + " bytes long";
      } else if (AllZero(source.Record(1))) {
        why = "record 1 is 64 zero bytes, not a header (a lost sector?)";
      }
      return Make(ProblemKind::kNotDataFile, Severity::kFatal, 1, 0, why);
    }
    case HeaderCheck::Failure::kFormat:
      return Make(ProblemKind::kUnknownFormat, Severity::kFatal, 1, 4,
                  "format version " + Number(check.format_version) + " is newer than " +
                      Number(kMaxFormatVersion) + ", the newest this program reads");
    case HeaderCheck::Failure::kCount:
      return Make(ProblemKind::kTooManyVariables, Severity::kFatal, 1, 8,
                  "the header counts " + Number(check.variable_count) + " variables, more than " +
                      Whole(kMaxVariables));
    case HeaderCheck::Failure::kVariableNumber:
      return Make(ProblemKind::kTooManyVariables, Severity::kFatal, check.failing_record,
                  RecordOffset(check.failing_record) + 3,
                  "variable record " + Whole(check.failing_record) + " has the number " +
                      Number(check.failing_number) + ", beyond " + Whole(kMaxVariables));
    case HeaderCheck::Failure::kNoVariables:
      return Make(ProblemKind::kBadHeader, Severity::kFatal, 1, 8,
                  "the header counts " + Number(check.variable_count) + " variables");
    case HeaderCheck::Failure::kDataPastEnd: {
      const long first = RoundToWhole(check.first_data_record);
      const long count = RoundToWhole(check.variable_count);
      // Written in order, variable k has record 2k + 1, so the data are expected soon after the
      // last variable. With 10 variables a first data record up to 23 is believable and the file
      // must have lost its end; a larger one, say 500, puts the blame on the header field.
      if (first <= 2 * count + 3) {
        return Make(ProblemKind::kCutShort, Severity::kFatal, records, size,
                    "cut short at record " + Whole(records) + ", before the data (record " +
                        Whole(first) + ")");
      }
      return Make(ProblemKind::kBadHeader, Severity::kFatal, 1, 12,
                  "the header's first data record, " + Number(check.first_data_record) +
                      ", lies past the end of the file (record " + Whole(records) + ")");
    }
    case HeaderCheck::Failure::kFirstRecord:
      return Make(ProblemKind::kBadHeader, Severity::kFatal, 1, 12,
                  "the header's first data record is " + Number(check.first_data_record));
    case HeaderCheck::Failure::kUndescribed: {
      const long k = RoundToWhole(check.failing_number);
      const long expected = 2 * k + 1;  // where a file written in order has it
      std::string why = "variable " + Whole(k) + " is not described by any variable record";
      // The record is looked at when it lies before the data and inside the file. For variable 4
      // that is record 9.
      if (static_cast<double>(expected) < check.first_data_record && expected <= records &&
          AllZero(source.Record(expected))) {
        why += " (record " + Whole(expected) + " is 64 zero bytes: a lost sector?)";
      }
      // Clamped to the last record, so that the place reported is not past the end of the file.
      return Make(ProblemKind::kBadHeader, Severity::kFatal, std::min(expected, records),
                  RecordOffset(std::min(expected, records)), why);
    }
    case HeaderCheck::Failure::kNone:
      break;
  }
  return Make(ProblemKind::kBadHeader, Severity::kFatal, 1, 0, "the header cannot be read");
}

std::string Span(std::string_view what, long first, long last) {
  return first == last ? std::string(what) + " " + Whole(first)
                       : std::string(what) + "s " + Whole(first) + " to " + Whole(last);
}

// What follows the complete rows of a file that ends without its end marker.
std::string EndDetail(const StreamScan& scan, bool written) {
  // Gives for example "12 complete rows, 1 row incomplete" or "12 complete rows; 3 rows of zero
  // bytes after them left out as filler". The row count comes first because SalvageReport looks
  // for it right after the colon.
  std::string text = Rows(scan.rows, "complete");
  if (written) text += " written";
  if (scan.row_cut) text += ", 1 row incomplete";
  if (scan.marker_cut) text += ", then part of what may be the end marker";
  if (scan.filler_rows > 0) {
    text += "; " + Rows(scan.filler_rows) + " of zero bytes after " +
            (scan.rows == 1 ? "it" : "them") + " left out as filler";
  }
  return text;
}

// The part before the first ": ", so "cut short at record 40: 12 complete rows" gives "cut short
// at record 40". A message that should shorten well needs its main statement there.
std::string Headline(const Problem& problem) {
  const std::size_t colon = problem.message.find(": ");
  return colon == std::string::npos ? problem.message : problem.message.substr(0, colon);
}

}  // namespace

Metadata Diagnose(RecordSource& source) {
  const std::uint64_t size = source.ByteCount();
  const long records = source.RecordCount();
  std::vector<Problem> problems;
  Metadata meta;
  meta.record_count = records;
  // Answered before any record is read, since an empty file has no record 1 to check.
  if (size == 0) {
    meta.problems.push_back(
        Make(ProblemKind::kNotDataFile, Severity::kFatal, 1, 0, "the file is empty"));
    return meta;
  }
  HeaderCheck check = CheckHeader(source, 0, true);
  const long header_count = RoundToWhole(check.variable_count);
  if (check.refusal && check.failure == HeaderCheck::Failure::kUndescribed &&
      check.described_run >= 1 && check.described == check.described_run &&
      check.variable_records == check.described && check.described < header_count) {
    // More variables counted than the variable records describe: readable
    // when the data end at an end marker with the described variables as
    // the row, and not as well with the count.
    HeaderCheck described = CheckHeader(source, check.described, true);
    const long n = check.described;
    // With 8 variables counted and 5 described, hopping by 5 must meet the end marker and hopping
    // by 8 must not. If both met it, nothing would tell the two readings apart, and the header's
    // refusal stands. The zero checks are off because the marker is all that matters here.
    if (!described.refusal &&
        ScanStream(source, described.metadata.first_data_record, n, size, false).end_marker &&
        !ScanStream(source, described.metadata.first_data_record, header_count, size, false)
             .end_marker) {
      problems.push_back(Make(ProblemKind::kCountMismatch, Severity::kSuspect, 1, 8,
                              "the header counts " + Whole(header_count) +
                                  " variables, the variable records describe " + Whole(n) +
                                  ": read as " + Whole(n) + ", whose rows end at the end marker"));
      // Being suspect and not fatal, the problem leaves salvage possible, while a plain
      // translation, which would go by the header's count, is still refused.
      problems.back().refuses = true;
      check = std::move(described);
    }
  }
  if (check.refusal) {
    meta = std::move(check.metadata);
    // The move replaced the whole of meta, including the count set at the top.
    meta.record_count = records;
    // check.metadata has been moved from by now; HeaderProblem reads other fields of check and
    // must keep doing so.
    meta.problems.push_back(HeaderProblem(source, check, size));
    return meta;
  }
  meta = std::move(check.metadata);
  const long n = static_cast<long>(meta.variables.size());
  // The opposite mismatch: with 3 variables counted and 5 described, the header's 3 are used and
  // nothing is refused. The test for an empty list keeps a file already reread with the described
  // count from getting a second mismatch.
  if (problems.empty() && check.described > n) {
    problems.push_back(
        Make(ProblemKind::kCountMismatch, Severity::kSuspect, 1, 8,
             "the header counts " + Whole(n) + " variables, the variable records describe " +
                 Whole(check.described) + ": read as " + Whole(n) + ", as the header says"));
  }

  const long first = meta.first_data_record;
  const StreamScan scan = ScanStream(source, first, n, size, true);
  meta.rows = scan.rows;
  // The rows read from records a to b, named in the problem.
  const auto name_rows = [&](Problem& problem, long a, long b) {
    // The rows that own the first slot of record a and the last slot of record b, counted from 0.
    // With n = 5 and a = b = first + 1, the slots are 14 to 27, so low is 14 / 5 = 2 and high is
    // 27 / 5 = 5, told as rows 3 to 6. The first of them may begin in the record before.
    const long low = (a - first) * kSlotsPerRecord / n;
    const long high =
        std::min(((b - first) * kSlotsPerRecord + kSlotsPerRecord - 1) / n, scan.rows - 1);
    // Zeroed records wholly past the last counted row touch no row, and the message then names
    // none.
    if (low > high) return;
    problem.first_row = low + 1;
    problem.last_row = high + 1;
    problem.message += ": " + Span("row", low + 1, high + 1) + " read as they are";
  };
  for (const auto& [a, b] : scan.zero_runs) {
    Problem problem = Make(ProblemKind::kZeroedRecords, Severity::kSuspect, a, RecordOffset(a),
                           Span("record", a, b) + (a == b ? " is" : " are") + " 64 zero bytes" +
                               (a == b ? "" : " each") + " (a lost sector?)");
    name_rows(problem, a, b);
    problems.push_back(std::move(problem));
  }
  if (scan.more_runs > 0) {
    Problem problem =
        Make(ProblemKind::kZeroedRecords, Severity::kSuspect, scan.more_first,
             RecordOffset(scan.more_first),
             Whole(scan.more_runs) + " more runs of zeroed records (" + Whole(scan.more_records) +
                 " records of 64 zero bytes) from record " + Whole(scan.more_first) +
                 " to record " + Whole(scan.more_last) + " (lost sectors?)");
    // The range reaches from the first of these runs to the last, so it also takes in rows that
    // lie between them.
    name_rows(problem, scan.more_first, scan.more_last);
    problems.push_back(std::move(problem));
  }
  if (scan.end_marker) {
    // With a size of 1000 and the marker in record 12, record 13 starts at byte 768 and 232 bytes
    // follow. As information only, this leaves the file healthy.
    if (records > scan.marker_record) {
      const std::uint64_t after = size - RecordOffset(scan.marker_record + 1);
      problems.push_back(Make(ProblemKind::kTrailingBytes, Severity::kInfo, scan.marker_record + 1,
                              RecordOffset(scan.marker_record + 1),
                              Whole(static_cast<long>(after)) + " bytes after record " +
                                  Whole(scan.marker_record) + ", which holds the end marker"));
    }
  } else {
    // A size of 640 ends on a record boundary and counts as a missing marker; 650 ends inside a
    // record and counts as cut short.
    const bool boundary = size % kRecordLength == 0;
    Problem problem = Make(boundary ? ProblemKind::kNoEndMarker : ProblemKind::kCutShort,
                           Severity::kDataLost, records, size,
                           (boundary ? "no end marker after record " : "cut short at record ") +
                               Whole(records) + ": " + EndDetail(scan, false));
    problem.complete_rows = scan.rows;
    problem.incomplete_rows = scan.row_cut ? 1 : 0;
    // Lost data is not fatal, so Make left this unset; without it RefusalFor would let a file with
    // no end marker through.
    problem.refuses = true;
    if (scan.rows > 0) problem.last_row = scan.rows;
    problems.push_back(std::move(problem));
  }
  meta.problems = std::move(problems);
  return meta;
}

// Compares the enumerators by value, so Severity must be declared from mildest to worst. Among
// equals the first found wins. The result points into the vector, is valid while that stays
// unchanged, and is null when there are no problems.
const Problem* WorstProblem(const std::vector<Problem>& problems) {
  const Problem* worst = nullptr;
  for (const Problem& problem : problems) {
    if (worst == nullptr || problem.severity > worst->severity) worst = &problem;
  }
  return worst;
}

// A file with nothing but trailing bytes still counts as healthy.
bool IsHealthy(const std::vector<Problem>& problems) {
  const Problem* worst = WorstProblem(problems);
  return worst == nullptr || worst->severity == Severity::kInfo;
}

// Does not look at the row count: a file without a single complete row passes too, as long as no
// problem is fatal.
bool IsSalvageable(const std::vector<Problem>& problems) {
  const Problem* worst = WorstProblem(problems);
  return worst == nullptr || worst->severity != Severity::kFatal;
}

// The row limit ends the translation after the rows Diagnose counted, which matters when no end
// marker would stop it. The variable count is the one Diagnose settled on, which can differ from
// the header's.
TranslateOptions SalvageOptions(const Metadata& diagnosed, TranslateOptions options) {
  options.row_limit = diagnosed.rows;
  options.variable_count = static_cast<long>(diagnosed.variables.size());
  return options;
}

// Goes by the first refusing problem in list order, not the worst. Zeroed records alone do not
// refuse, so such a file gives nullopt; a count mismatch or a missing end marker becomes
// kNotValid.
std::optional<DataFileRefusal> RefusalFor(const Metadata& diagnosed) {
  for (const Problem& problem : diagnosed.problems) {
    if (!problem.refuses) continue;
    switch (problem.kind) {
      case ProblemKind::kUnknownFormat:
        return DataFileRefusal{DataFileRefusal::Reason::kUnknownFormat};
      case ProblemKind::kTooManyVariables:
        return DataFileRefusal{DataFileRefusal::Reason::kTooManyVariables};
      default:
        return DataFileRefusal{DataFileRefusal::Reason::kNotValid};
    }
  }
  return std::nullopt;
}

// These names are the "kind" values in ProblemsJson, so changing one changes that output.
const char* ProblemKindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kNotDataFile:
      return "not_data_file";
    case ProblemKind::kUnknownFormat:
      return "unknown_format";
    case ProblemKind::kTooManyVariables:
      return "too_many_variables";
    case ProblemKind::kBadHeader:
      return "bad_header";
    case ProblemKind::kCountMismatch:
      return "count_mismatch";
    case ProblemKind::kCutShort:
      return "cut_short";
    case ProblemKind::kNoEndMarker:
      return "no_end_marker";
    case ProblemKind::kZeroedRecords:
      return "zeroed_records";
    case ProblemKind::kTrailingBytes:
      return "trailing_bytes";
  }
  return "unknown";
}

// A value outside the enumeration is reported as the worst severity.
const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kInfo:
      return "info";
    case Severity::kSuspect:
      return "suspect";
    case Severity::kDataLost:
      return "data-lost";
    case Severity::kFatal:
      return "fatal";
  }
  return "fatal";
}

std::string SalvageReport(const Problem& problem) {
  switch (problem.kind) {
    case ProblemKind::kCutShort:
    case ProblemKind::kNoEndMarker: {
      // A fatal one comes from the header check and has no row count to reword.
      if (problem.severity == Severity::kFatal) return problem.message;
      // The description with "written" after the row count.
      std::string text = problem.message;
      const std::string rows = Rows(problem.complete_rows, "complete");
      const std::size_t at = text.find(": " + rows);
      // The 2 skips the ": " before the count: "cut short at record 40: 12 complete rows, 1 row
      // incomplete" becomes "cut short at record 40: 12 complete rows written, 1 row incomplete".
      if (at != std::string::npos) text.insert(at + 2 + rows.size(), " written");
      return text;
    }
    case ProblemKind::kZeroedRecords: {
      std::string text = problem.message;
      const std::string as_read = " read as they are";
      const std::size_t at = text.rfind(as_read);
      // The phrase is missing when the zeroed records touched no row, and the message is then kept
      // as it is.
      if (at != std::string::npos) text.replace(at, as_read.size(), " written as read");
      return text;
    }
    case ProblemKind::kTrailingBytes:
      // Bytes after the end marker cost no rows, so there is nothing to tell; the caller gets an
      // empty text.
      return "";
    default:
      return problem.message;
  }
}

std::string RefusalDetail(const Metadata& diagnosed, std::string_view salvage_verb) {
  const auto refusing = std::find_if(diagnosed.problems.begin(), diagnosed.problems.end(),
                                     [](const Problem& p) { return p.refuses; });
  // For these kinds no detail is added, and the refusal message stands alone.
  if (refusing == diagnosed.problems.end() || refusing->kind == ProblemKind::kNotDataFile ||
      refusing->kind == ProblemKind::kUnknownFormat ||
      refusing->kind == ProblemKind::kTooManyVariables) {
    return "";
  }
  const Problem& cause = *refusing;
  // The leading blank is needed because the caller appends this directly to its message. A fatal
  // cause is given in full, with no offer to salvage.
  if (cause.severity == Severity::kFatal) return " (" + cause.message + ")";
  std::string forward;
  if (diagnosed.rows == 0) {
    forward = "no row is complete";
  } else if (cause.kind == ProblemKind::kCountMismatch) {
    forward = std::string(salvage_verb) + " the " + Rows(diagnosed.rows) + " of the " +
              Whole(static_cast<long>(diagnosed.variables.size())) + " described variables";
  } else {
    forward = std::string(salvage_verb) + " the " + Rows(diagnosed.rows, "complete");
  }
  // With the verb "read" the result is " (cut short at record 40; read the 12 complete rows)".
  return " (" + Headline(cause) + "; " + forward + ")";
}

Text DiagnosedRefusalMessage(const DataFileRefusal& refusal, std::string_view base_name,
                             const Metadata& diagnosed, std::string_view salvage_verb) {
  const Text message = RefusalMessage(refusal, base_name);
  // The other reasons keep their plain message, whatever the diagnosis holds.
  if (refusal.reason != DataFileRefusal::Reason::kNotValid) return message;
  return message + RefusalDetail(diagnosed, salvage_verb);
}

// Row numbers and record numbers in the output count from 1, offsets from 0.
std::string ProblemsJson(const std::vector<Problem>& problems) {
  const auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      // Escapes the double quote, as in the message about "$DF", and the backslash. Control
      // characters are passed through, so messages must not contain them.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::string out = "[";
  for (const Problem& problem : problems) {
    // More than the opening bracket means an entry has already been written.
    if (out.size() > 1) out += ", ";
    out += "{\"kind\": \"" + std::string(ProblemKindName(problem.kind)) + "\", \"severity\": \"" +
           SeverityName(problem.severity) + "\", \"record\": " + Whole(problem.record) +
           ", \"offset\": " + std::to_string(problem.offset);
    if (problem.last_row >= problem.first_row) {
      out += ", \"rows\": {\"first\": " + Whole(problem.first_row) +
             ", \"last\": " + Whole(problem.last_row) + "}";
    }
    // Diagnose sets this when the end marker is missing. A count of 0 is still written, since it
    // tells that no row is complete.
    if (problem.complete_rows >= 0) {
      out += ", \"complete_rows\": " + Whole(problem.complete_rows) +
             ", \"incomplete_rows\": " + Whole(problem.incomplete_rows);
    }
    out += ", \"message\": " + quoted(problem.message) + "}";
  }
  return out + "]";
}

}  // namespace vaq
