/*
 * Turns the command line into BatchOptions or a single error text, and holds the usage and help
 * texts. ParseCommandLine takes the arguments in one pass, storing values and noting which options
 * were given; only then does it check combinations, so these checks do not depend on the order of
 * the options. The output format, the info or check action and the default number of jobs are
 * settled last. Nothing is printed or opened here.
 */
#include "translator/batch/batch_options.h"

#include <sched.h>

#include <charconv>
#include <string_view>
#include <thread>

namespace vaq {

// Kept in step with ParseCommandLine by hand: an option added there appears here and in kBatchHelp
// only when written in.
const char* const kBatchUsage =
    "usage: dftodif [-o DIR|-] [--csv [--encoding utf-8|cp437] [--header three|single] | --xlsx]\n"
    "               [--salvage] [-f] [-j N] [-q] FILE.DF...\n"
    "       dftodif --info [--json] FILE.DF...\n"
    "       dftodif --check FILE.DF...\n"
    "       dftodif --help | --version\n";

// The parser takes a little more than is listed, such as --encoding=cp437 or a folder joined to
// -o, and lowers N above kMaxJobs without a message.
const char* const kBatchHelp =
    "Translates each data file (.DF) into a DIF file of the same base name,\n"
    "beside it or in DIR, byte for byte as vaqdif writes it. FILE - reads a\n"
    "data file from standard input and writes its output to standard output.\n"
    "\n"
    "  -o DIR          write the output files into DIR\n"
    "  -o -            write the single output to standard output\n"
    "  --csv           write the same table as CSV (.csv) instead\n"
    "  --encoding ENC  texts of the CSV file in utf-8 (the default) or cp437\n"
    "  --header single one row of column names atop the CSV data, stand-ins empty\n"
    "                  (default: three, the three heading rows of the table)\n"
    "  --xlsx          write an Excel workbook (.xlsx): every reader takes it without loss\n"
    "  --salvage       write what a damaged file still holds: its complete rows, nothing\n"
    "                  more (standard error says what was left out)\n"
    "  --info          show each data file's format, rows, variables and problems;\n"
    "                  translate nothing\n"
    "  --json          with --info: as JSON, one object per file (a list for several)\n"
    "  --check         one line per data file: NAME: ok, or its worst problem\n"
    "  -f, --force     write a workbook to standard output even when it is a terminal\n"
    "  -j N, --jobs N  translate N files at once (default: one per processor);\n"
    "                  spare threads split a large file\n"
    "  -q, --quiet     no progress display\n"
    "  -h, --help      show this text\n"
    "  --version       show the version number\n"
    "\n"
    "Exit status: 0 when every file was written, 1 when any failed, 2 for a usage error,\n"
    "3 when every file was written but --salvage left out data or found rows suspect.\n"
    "--check: 0 when every file is healthy, 1 when any has a problem.\n";

namespace {

constexpr int kMaxJobs = 256;

// from_chars takes no leading blank or plus sign, and the whole text must be used up, so +4 and 4x
// fail. 0 and -3 are read but lie below 1. 1000 is cut to 256, while a number too large for int is
// an error and is not cut. jobs keeps its value on failure.
bool ParseJobs(std::string_view text, int& jobs) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) {
    return false;
  }
  jobs = value > kMaxJobs ? kMaxJobs : value;
  return true;
}

}  // namespace

int ProcessorCount() {
  // The affinity mask counts the processors this process may run on: bound to 2 of 16, it gets 2.
  // The call fails where the system's mask is larger than cpu_set_t, and the general count below
  // is used.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned count = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is not known; at least one job must remain.
  return count > 0 ? static_cast<int>(count) : 1;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  BatchOptions& options = parsed.options;
  bool only_inputs = false;
  bool csv = false;
  bool xlsx = false;
  bool info = false;
  bool check = false;
  bool encoding_given = false;
  bool header_given = false;
  bool output_given = false;
  // Returns a copy of parsed with the error set. The options read so far come along in it, so a
  // caller has to look at error first.
  const auto fail = [&parsed](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view arg = arguments[i];
    // The option's value: the next argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= arguments.size()) return false;
      // Moves i on, so the loop does not see the value as an argument of its own; that is how -o -
      // takes its dash.
      out = arguments[++i];
      return true;
    };
    // A long option's value: "--name VALUE" or "--name=VALUE".
    const auto long_value = [&](std::string_view name, std::string& out) {
      if (arg == name) return value(out);
      // Reached only for an argument that begins with the name and =, which the branches below
      // make sure of. --encoding is 10 characters long, so the value in --encoding=cp437 starts at
      // index 11.
      out = std::string(arg.substr(name.size() + 1));
      return true;
    };
    // An empty argument counts as an input, which also keeps arg[0] from being read when there is
    // none. A lone - is standard input, and after -- even --csv is a file name.
    if (only_inputs || arg.empty() || arg[0] != '-' || arg == "-") {
      options.inputs.emplace_back(arg);
    } else if (arg == "--") {
      only_inputs = true;
    } else if (arg == "--help" || arg == "-h") {
      // Returns at once: later arguments are not looked at and no data file is needed.
      options.action = BatchOptions::Action::kHelp;
      return parsed;
    } else if (arg == "--version") {
      options.action = BatchOptions::Action::kVersion;
      return parsed;
    } else if (arg == "--csv") {
      csv = true;
    } else if (arg == "--xlsx") {
      xlsx = true;
    } else if (arg == "--info") {
      info = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--salvage") {
      options.salvage = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "-f" || arg == "--force") {
      options.force = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--encoding" || arg.starts_with("--encoding=")) {
      std::string name;
      if (!long_value("--encoding", name)) return fail("--encoding needs utf-8 or cp437");
      if (name == "utf-8" || name == "utf8" || name == "UTF-8") {
        options.encoding = TextEncoding::kUtf8;
      } else if (name == "cp437" || name == "CP437") {
        options.encoding = TextEncoding::kCp437;
      } else {
        return fail("unknown encoding " + name + " (utf-8 or cp437)");
      }
      encoding_given = true;
    } else if (arg == "--header" || arg.starts_with("--header=")) {
      std::string rows;
      if (!long_value("--header", rows)) return fail("--header needs three or single");
      if (rows == "three") {
        options.header = CsvHeader::kThree;
      } else if (rows == "single") {
        options.header = CsvHeader::kSingle;
      } else {
        return fail("unknown header " + rows + " (three or single)");
      }
      header_given = true;
    } else if (arg == "-j" || arg == "--jobs" || arg.starts_with("--jobs=") ||
               (arg.starts_with("-j") && arg.size() > 2)) {
      std::string count;
      if (arg == "-j" || arg == "--jobs") {
        if (!value(count)) return fail("-j needs a number of files");
      } else {
        // -j4 has its number after 2 characters, --jobs=4 after 7; the second character tells the
        // forms apart.
        count = std::string(arg.substr(arg[1] == 'j' ? 2 : 7));
      }
      if (!ParseJobs(count, options.jobs)) return fail("-j needs a whole number of 1 or more");
    } else if (arg == "-o") {
      std::string folder;
      if (!value(folder)) return fail("-o needs a folder");
      if (folder.empty()) return fail("-o needs a folder");
      options.to_stdout = folder == "-";
      options.output_folder = options.to_stdout ? "" : folder;
      output_given = true;
    } else if (arg.starts_with("-o")) {
      // The exact -o was taken above, so at least one character follows and the folder cannot be
      // empty.
      const std::string folder(arg.substr(2));
      options.to_stdout = folder == "-";
      options.output_folder = options.to_stdout ? "" : folder;
      output_given = true;
    } else {
      return fail("unknown option " + std::string(arg));
    }
  }
  if (csv && xlsx) return fail("--csv and --xlsx exclude each other");
  if (encoding_given && !csv) return fail("--encoding applies to --csv only");
  if (header_given && !csv) return fail("--header applies to --csv only");
  if (check && info) return fail("--check and --info exclude each other");
  // Tested before the rule on --json below, so --check --json gets this message.
  if (check && (csv || xlsx || output_given || options.json)) {
    return fail("--check translates nothing: no --csv, --xlsx, -o or --json");
  }
  if (options.salvage && (info || check)) return fail("--salvage applies to translations only");
  if (options.json && !info) return fail("--json applies to --info only");
  if (info && (csv || xlsx)) return fail("--info translates nothing: no --csv or --xlsx");
  // -o - passes, since --info writes to standard output anyway; for the same reason the limit of
  // one input below leaves --info out.
  if (info && output_given && !options.to_stdout) {
    return fail("--info writes to standard output, not into a folder");
  }
  if (options.inputs.empty()) return fail("no data file named");
  int stdin_inputs = 0;
  // Standard input can be read through only once, so a second - would find nothing left.
  for (const std::string& input : options.inputs) stdin_inputs += input == "-" ? 1 : 0;
  if (stdin_inputs > 1) return fail("standard input (-) can be named only once");
  if (!info && options.to_stdout && options.inputs.size() > 1) {
    return fail("-o - writes one output: name a single data file");
  }
  options.format = csv ? OutputFormat::kCsv : xlsx ? OutputFormat::kXlsx : OutputFormat::kDif;
  if (info) options.action = BatchOptions::Action::kInfo;
  if (check) options.action = BatchOptions::Action::kCheck;
  // ParseJobs never yields 0, so 0 here means that no -j was given.
  if (options.jobs == 0) options.jobs = ProcessorCount();
  return parsed;
}

}  // namespace vaq
