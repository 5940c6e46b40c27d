// What is wrong with a data file, and what of it can still be read.
//
// Diagnose reads a file as the translation would, but where the translation
// refuses it lists the problem instead (table_cells.h: kind, severity,
// record, byte offset, rows, message) and goes on as far as the bytes
// allow. It reads the header, the variable records, each row start (for the
// end marker) and each data record's 64 bytes (for runs of zero bytes); it
// decodes no value. The metadata it returns describes what a salvage reads:
// `rows` is the number of complete rows, the variables those the file
// describes.
//
// Salvage writes those rows and nothing else: a row that the end of the
// file cuts in two is left out, rows of zero bytes after the last row of a
// file without its end marker are taken as the filler that followed it,
// rows in a run of zeroed records are written as read. No value is guessed,
// moved or filled in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/text.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_cells.h"
#include "translator/engine/table_reader.h"

namespace vaq {

// The metadata with its problems (in the file's order). Raises the source's
// numbered errors (a disk that fails); never throws a refusal.
Metadata Diagnose(RecordSource& source);

// The worst problem, or nullptr for none.
const Problem* WorstProblem(const std::vector<Problem>& problems);
// No problem above info.
bool IsHealthy(const std::vector<Problem>& problems);
// No fatal problem: salvage can write a table.
bool IsSalvageable(const std::vector<Problem>& problems);

// The refusal a translation meets on a diagnosed file (a first data record
// below 1, which it raises as error 63 or 5, counts as not valid); none when
// it reads the file.
std::optional<DataFileRefusal> RefusalFor(const Metadata& diagnosed);

// The reading options that salvage a diagnosed file (its rows and variables).
TranslateOptions SalvageOptions(const Metadata& diagnosed, TranslateOptions options = {});

// "cut_short", "data-lost": the names of kinds and severities in JSON and text.
const char* ProblemKindName(ProblemKind kind);
const char* SeverityName(Severity severity);

// The line a salvage reports for a problem ("cut short at record 355: 120
// complete rows written, 1 row incomplete"); empty for info.
std::string SalvageReport(const Problem& problem);

// The refusal message with the problem behind it and the way forward, for
// a file the translation refused: "File NAME is not a valid data file (cut
// short at record 355; --salvage writes the 120 complete rows)". salvage_verb
// is how the caller's salvage is named: "--salvage writes". Refusals of
// another kind, and a file whose signature is missing, keep their message.
Text DiagnosedRefusalMessage(const DataFileRefusal& refusal, std::string_view base_name,
                             const Metadata& diagnosed, std::string_view salvage_verb);
// What DiagnosedRefusalMessage adds to a "not valid" message: " (cut short
// at record 355; --salvage writes the 120 complete rows)", or "".
std::string RefusalDetail(const Metadata& diagnosed, std::string_view salvage_verb);

// The problems as a JSON array: [{"kind": "cut_short", "severity": "data-lost",
// "record": 355, "offset": 22700, "rows": {"first": 1, "last": 120},
// "complete_rows": 120, "incomplete_rows": 1, "message": "..."}]. "rows" is
// there where the problem concerns rows, the two counts for kinds that end
// the file early.
std::string ProblemsJson(const std::vector<Problem>& problems);

}  // namespace vaq
