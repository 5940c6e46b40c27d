// dftodif: translates data files (.DF) into DIF, CSV or XLSX files in batch,
// with the same engine as the translator program, or shows their metadata.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/staging_registry.h"
#include "services/platform/drive.h"
#include "translator/batch/batch_info.h"
#include "translator/batch/batch_job.h"
#include "translator/batch/batch_messages.h"
#include "translator/batch/batch_names.h"
#include "translator/batch/batch_options.h"
#include "translator/batch/batch_run.h"
#include "translator/batch/batch_streams.h"
#include "translator/batch/progress_display.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

#ifndef VAQ_VERSION
#error "VAQ_VERSION must be defined by the build"
#endif

namespace {

constexpr int kUsageStatus = 2;
constexpr int kDataLostStatus = 3;  // --salvage: written, but data was lost

void PrintError(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Everything written to standard output reached it; otherwise says why.
bool FinishStdout() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  PrintError(vaq::BatchMessage(
      "", vaq::WithReason("cannot write to standard output", errno != 0 ? errno : EIO)));
  return false;
}

int UsageError(const std::string& why) {
  PrintError(vaq::BatchMessage("", why));
  std::fputs(vaq::kBatchUsage, stderr);
  return kUsageStatus;
}

// The -o folder must exist and be a folder.
bool CheckOutputFolder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    PrintError(vaq::BatchMessage(
        folder, errno == ENOENT ? "the output folder does not exist"
                                : vaq::WithReason("cannot use the output folder", errno)));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    PrintError(vaq::BatchMessage(folder, "the output folder is not a folder"));
    return false;
  }
  return true;
}

// A data file of --info or --check: its name in messages, and its
// diagnosis, or why it could not be read.
struct Examined {
  std::string name;
  vaq::Metadata metadata;
  std::string failure;  // could not be read (empty: it was diagnosed)
};

Examined Examine(const std::string& input, const vaq::Text& drive_letter) {
  Examined examined;
  const bool from_stdin = input == "-";
  examined.name = from_stdin ? vaq::kStdinName : input;
  const int fd = vaq::OpenBatchInput(input, drive_letter, examined.failure);
  if (fd < 0) return examined;
  try {
    vaq::FileSource source(fd);
    examined.metadata = vaq::Diagnose(source);
  } catch (const vaq::NumberedError& error) {
    examined.failure = vaq::NumberedErrorText(error.Number(), error.SystemError(), drive_letter);
  }
  return examined;
}

// The message of a file the diagnosis finds fatal.
std::string FatalMessage(const Examined& examined, const std::string& input) {
  const vaq::Text base = input == "-"
                             ? vaq::kStdinName
                             : vaq::BatchBaseName(std::filesystem::path(input).filename().string());
  return vaq::DiagnosedRefusalText(*vaq::RefusalFor(examined.metadata), examined.metadata, input,
                                   base);
}

// --info: each file's metadata and problems on standard output.
int ShowInfo(const vaq::BatchOptions& options, const vaq::Text& drive_letter) {
  bool all_read = true;
  const bool list = options.json && options.inputs.size() > 1;
  if (list) std::fputs("[\n", stdout);
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    Examined examined = Examine(input, drive_letter);
    const std::string& name = examined.name;
    std::string failure = examined.failure;
    if (failure.empty() && !vaq::IsSalvageable(examined.metadata.problems)) {
      failure = FatalMessage(examined, input);
    }
    if (!failure.empty()) {
      all_read = false;
      PrintError(vaq::BatchMessage(name, failure));
    }
    if (options.json) {
      // JSON names each file as the command line did: "-" for standard input.
      const std::string object =
          failure.empty() ? vaq::InfoJson(input, examined.metadata)
                          : vaq::InfoJsonError(
                                input, failure,
                                examined.failure.empty() ? &examined.metadata.problems : nullptr);
      std::fputs(((list ? "  " : "") + object).c_str(), stdout);
      std::fputs(list && i + 1 < options.inputs.size() ? ",\n" : "\n", stdout);
    } else if (failure.empty()) {
      if (i > 0) std::fputs("\n", stdout);
      std::fputs(vaq::InfoText(name, examined.metadata).c_str(), stdout);
    }
  }
  if (list) std::fputs("]\n", stdout);
  if (!FinishStdout()) return 1;
  return all_read ? 0 : 1;
}

// --check: a line per file, NAME: ok or its worst problem; 0 when all are
// healthy.
int ShowCheck(const vaq::BatchOptions& options, const vaq::Text& drive_letter) {
  bool all_healthy = true;
  for (const std::string& input : options.inputs) {
    const Examined examined = Examine(input, drive_letter);
    std::string verdict = "ok";
    if (!examined.failure.empty()) {
      verdict = "cannot be read: " + examined.failure;
    } else if (!vaq::IsHealthy(examined.metadata.problems)) {
      const vaq::Problem& worst = *vaq::WorstProblem(examined.metadata.problems);
      verdict = std::string(vaq::SeverityName(worst.severity)) + ": " + worst.message;
    }
    if (verdict != "ok") all_healthy = false;
    std::fputs((vaq::EscapedForTerminal(examined.name) + ": " + verdict + "\n").c_str(), stdout);
  }
  if (!FinishStdout()) return 1;
  return all_healthy ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Interrupted while writing: no hidden partial output file is left behind.
  vaq::InstallStagingSignalCleanup();
  const vaq::ParsedCommandLine parsed =
      vaq::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return UsageError(parsed.error);
  const vaq::BatchOptions& options = parsed.options;
  switch (options.action) {
    case vaq::BatchOptions::Action::kHelp:
      std::fputs(vaq::kBatchUsage, stdout);
      std::fputs(vaq::kBatchHelp, stdout);
      return FinishStdout() ? 0 : 1;
    case vaq::BatchOptions::Action::kVersion:
      // dftodif plays nothing: no sound output to name.
      std::printf("dftodif (vaqdif) %s\n", VAQ_VERSION);
      return FinishStdout() ? 0 : 1;
    default:
      break;
  }
  const vaq::Text drive_letter(1, vaq::CurrentDriveLetter());
  if (options.action == vaq::BatchOptions::Action::kInfo) return ShowInfo(options, drive_letter);
  if (options.action == vaq::BatchOptions::Action::kCheck) return ShowCheck(options, drive_letter);
  if (!options.output_folder.empty() && !CheckOutputFolder(options.output_folder)) {
    return kUsageStatus;
  }
  // A workbook is binary: like gzip, never onto a terminal unless forced.
  if (options.format == vaq::OutputFormat::kXlsx && !options.force &&
      ::isatty(STDOUT_FILENO) == 1) {
    bool to_stdout = options.to_stdout;
    for (const std::string& input : options.inputs) to_stdout = to_stdout || input == "-";
    if (to_stdout) {
      PrintError(vaq::BatchMessage(
          "", "a workbook is not written to a terminal: redirect it, or use -f to force it"));
      return kUsageStatus;
    }
  }

  const std::vector<vaq::PlannedOutput> plan = vaq::PlanOutputs(options);
  const bool progress_shown = !options.quiet && ::isatty(STDERR_FILENO) == 1;
  std::uint64_t total_bytes = 0;
  for (const vaq::PlannedOutput& planned : plan) {
    if (!progress_shown) break;
    struct stat info;
    if (planned.refusal.empty() && planned.input != "-" &&
        ::stat(planned.input.c_str(), &info) == 0) {
      total_bytes += static_cast<std::uint64_t>(info.st_size);
    }
  }
  vaq::ProgressDisplay progress(progress_shown, static_cast<int>(plan.size()), total_bytes,
                                plan.size() == 1 ? plan.front().name : std::string());
  vaq::JobSettings settings;
  settings.format = options.format;
  settings.encoding = options.encoding;
  settings.header = options.header;
  settings.drive_letter = drive_letter;
  settings.progress = &progress;
  settings.salvage = options.salvage;
  bool data_lost = false;
  const bool all_written = vaq::RunBatch(plan, settings, options.jobs, &data_lost);
  progress.Finish();
  if (!all_written) return 1;
  return data_lost ? kDataLostStatus : 0;
}
