// dftodif: translates data files (.DF) into DIF (or CSV) files in batch, with
// the same engine as the translator program.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/disk_file.h"
#include "services/files/staging_registry.h"
#include "services/platform/drive.h"
#include "translator/batch/batch_names.h"
#include "translator/engine/translator_state.h"

#ifndef VAQ_VERSION
#error "VAQ_VERSION must be defined by the build"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: dftodif [-o DIR] [--csv] FILE.DF...\n"
    "       dftodif --help | --version\n";

constexpr const char* kHelp =
    "Translates each data file (.DF) into a DIF file of the same base name,\n"
    "beside it or in DIR, byte for byte as vaqdif writes it.\n"
    "\n"
    "  -o DIR     write the output files into DIR\n"
    "  --csv      write the same table as CSV to a .csv file instead\n"
    "  --help     show this text\n"
    "  --version  show the version number\n"
    "\n"
    "Exit status: 0 when every file was written, 1 when any failed, 2 for a usage error.\n";

struct Options {
  std::vector<std::string> files;
  std::string output_directory;
  bool csv = false;
};

int UsageError(const std::string& why) {
  std::fprintf(stderr, "dftodif: %s\n%s", why.c_str(), kUsage);
  return 2;
}

void Report(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
}

// Keeps a progress line on a terminal for a file that takes more than a second.
class ProgressLine {
 public:
  explicit ProgressLine(std::string name)
      : name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}
  ~ProgressLine() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  }
  void Update(long records_read, long records_total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    const long percent = records_total > 0 ? records_read * 100 / records_total : 100;
    const int n = std::fprintf(stderr, "\r%s: %ld%%", name_.c_str(), percent);
    if (n > 0 && static_cast<std::size_t>(n) > width_) width_ = static_cast<std::size_t>(n);
    std::fflush(stderr);
  }

 private:
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  bool shown_ = false;
  std::size_t width_ = 0;
};

bool TranslateOne(vaq::TranslatorState& state, vaq::DiskFile& files, const Options& options,
                  const std::string& file) {
  const fs::path input(file);
  std::error_code error;
  if (!fs::is_regular_file(input, error)) {
    Report(file, fs::exists(input, error) ? "not a regular file" : "no such file");
    return false;
  }
  const vaq::Text base = vaq::BatchBaseName(input.filename().string());
  if (base.empty()) {
    Report(file, "no output file name can be made from this name");
    return false;
  }
  fs::path folder =
      options.output_directory.empty() ? input.parent_path() : fs::path(options.output_directory);
  if (folder.empty()) folder = ".";
  const fs::path output = folder / (base + (options.csv ? ".csv" : ".DIF"));
  if (fs::equivalent(input, output, error)) {
    Report(file, "the output file " + output.string() + " would replace the data file");
    return false;
  }

  state.BaseName = base;
  state.InputFileName = input.string();
  state.OutputFileName = output.string();
  std::optional<ProgressLine> progress;
  if (::isatty(STDERR_FILENO) == 1) {
    progress.emplace(file);
    state.Progress = [&progress](long read, long total) { progress->Update(read, total); };
  } else {
    state.Progress = nullptr;
  }
  vaq::TranslationRequest request{input, output,
                                  options.csv ? vaq::OutputKind::kCsv : vaq::OutputKind::kDif};
  vaq::TranslateDataFile(state, files, request);
  state.Progress = nullptr;
  progress.reset();
  if (state.TranslationFailed != 0) {
    Report(file, state.MessageText);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Interrupted while writing: no hidden partial output file is left behind.
  vaq::InstallStagingSignalCleanup();
  Options options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("dftodif (vaqdif) %s\nSound output: %s\n", VAQ_VERSION, VAQ_SOUND_OUTPUT);
      return 0;
    } else if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "-o") {
      if (i + 1 >= argc) return UsageError("-o needs a folder");
      options.output_directory = argv[++i];
    } else if (arg.starts_with("-o")) {
      options.output_directory = std::string(arg.substr(2));
    } else {
      return UsageError("unknown option " + std::string(arg));
    }
  }
  if (options.files.empty()) return UsageError("no data file named");
  if (!options.output_directory.empty()) {
    std::error_code error;
    if (!fs::is_directory(options.output_directory, error)) {
      return UsageError(options.output_directory + " is not a folder");
    }
  }

  vaq::TranslatorState state;
  state.DriveLetter = vaq::Text(1, vaq::CurrentDriveLetter());
  vaq::LoadLayerNames(state);
  vaq::DiskFile files(".", vaq::CurrentDriveLetter());
  bool all_written = true;
  try {
    for (const std::string& file : options.files) {
      if (!TranslateOne(state, files, options, file)) all_written = false;
    }
  } catch (const vaq::NumberedError& error) {
    std::fprintf(stderr, "dftodif: %s\n", error.what());
    return 1;
  }
  return all_written ? 0 : 1;
}
