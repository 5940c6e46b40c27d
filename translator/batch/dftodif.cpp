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
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

#ifndef VAQ_VERSION
#error "VAQ_VERSION must be defined by the build"
#endif

namespace {

constexpr int kUsageStatus = 2;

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

// --info: each file's metadata on standard output.
int ShowInfo(const vaq::BatchOptions& options, const vaq::Text& drive_letter) {
  bool all_read = true;
  const bool list = options.json && options.inputs.size() > 1;
  if (list) std::fputs("[\n", stdout);
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    const bool from_stdin = input == "-";
    const std::string name = from_stdin ? vaq::kStdinName : input;
    const vaq::Text base =
        from_stdin ? vaq::kStdinName
                   : vaq::BatchBaseName(std::filesystem::path(input).filename().string());
    std::string failure;
    vaq::Metadata metadata;
    errno = 0;
    const int fd = vaq::OpenBatchInput(input, drive_letter, failure);
    if (fd >= 0) {
      try {
        vaq::FileSource source(fd);
        metadata = vaq::ReadMetadata(source);
      } catch (const vaq::NumberedError& error) {
        failure = vaq::NumberedErrorText(error.Number(), errno, drive_letter);
      } catch (const vaq::DataFileRefusal& refusal) {
        failure = vaq::BatchRefusalMessage(refusal, input, base);
      }
    }
    if (!failure.empty()) {
      all_read = false;
      PrintError(vaq::BatchMessage(name, failure));
    }
    if (options.json) {
      // JSON names each file as the command line did: "-" for standard input.
      const std::string object =
          failure.empty() ? vaq::InfoJson(input, metadata) : vaq::InfoJsonError(input, failure);
      std::fputs(((list ? "  " : "") + object).c_str(), stdout);
      std::fputs(list && i + 1 < options.inputs.size() ? ",\n" : "\n", stdout);
    } else if (failure.empty()) {
      if (i > 0) std::fputs("\n", stdout);
      std::fputs(vaq::InfoText(name, metadata).c_str(), stdout);
    }
  }
  if (list) std::fputs("]\n", stdout);
  if (!FinishStdout()) return 1;
  return all_read ? 0 : 1;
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
  settings.drive_letter = drive_letter;
  settings.progress = &progress;
  const bool all_written = vaq::RunBatch(plan, settings, options.jobs);
  progress.Finish();
  return all_written ? 0 : 1;
}
