// The whole translation under libFuzzer: data-file bytes in, DIF (and CSV)
// bytes out, in a private temporary folder. Beyond the sanitizers it checks
// that every translation returns with a result and a message on failure, and
// that the output stays within a small multiple of the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/files/disk_file.h"
#include "translator/engine/translator_state.h"

namespace {

namespace fs = std::filesystem;

// Output per input byte: at most two cells of about 25 bytes for each 4-byte
// slot, plus the headings; 16 times the input and a constant cover it.
constexpr std::uintmax_t kOutputFactor = 16;
constexpr std::uintmax_t kOutputAllowance = 64 * 1024;

// The folder of this run: vaq-engine-fuzz-PID in a memory file system when
// there is one (every translation syncs its output, which costs nothing
// there). libFuzzer ends without running exit handlers, so each run removes
// the folders of runs that have ended instead.
const fs::path& Folder() {
  static const fs::path folder = [] {
    const char* base = std::getenv("TMPDIR");
    fs::path parent = base != nullptr && *base != '\0' ? base : "/tmp";
    if (::access("/dev/shm", W_OK) == 0) parent = "/dev/shm";
    const std::string prefix = "vaq-engine-fuzz-";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      const std::string pid = name.substr(prefix.size());
      if (!pid.empty() && !fs::exists(fs::path("/proc") / pid)) fs::remove_all(entry.path(), error);
    }
    fs::path own = parent / (prefix + std::to_string(::getpid()));
    fs::remove_all(own, error);
    if (!fs::create_directory(own, error)) std::abort();
    return own;
  }();
  return folder;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "engine_fuzzer: %s\n", what);
    std::abort();
  }
}

void TranslateOnce(vaq::TranslatorState& state, vaq::DiskFile& files, std::size_t input_size,
                   vaq::OutputKind kind, const fs::path& output) {
  std::error_code error;
  fs::remove(output, error);
  state.MessageText.clear();
  vaq::TranslateDataFile(state, files, {Folder() / "FUZZ.DF", output, kind});
  Check(!state.Trap.Armed() && !state.Trap.Handling(), "the trap is left armed");
  if (state.TranslationFailed == 0) {
    const std::uintmax_t size = fs::file_size(output);
    Check(size <= kOutputFactor * input_size + kOutputAllowance, "output out of bounds");
  } else {
    Check(state.TranslationFailed == -1, "TranslationFailed is neither 0 nor -1");
    Check(!state.MessageText.empty() && state.MessageText.size() <= 80, "bad message");
    Check(!fs::exists(output), "a failed translation left an output file");
  }
  // Nothing but the data file and the output may remain in the folder.
  for (const auto& entry : fs::directory_iterator(Folder())) {
    const fs::path name = entry.path().filename();
    Check(name == "FUZZ.DF" || entry.path() == output, "a stray file was left behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vaq::TranslatorState state = [] {
    vaq::TranslatorState s;
    s.DriveLetter = "A";
    s.BaseName = "FUZZ";
    vaq::LoadLayerNames(s);
    return s;
  }();
  static vaq::DiskFile files(Folder(), 'A');
  {
    std::ofstream out(Folder() / "FUZZ.DF", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TranslateOnce(state, files, size, vaq::OutputKind::kDif, Folder() / "FUZZ.DIF");
  std::error_code error;
  fs::remove(Folder() / "FUZZ.DIF", error);
  TranslateOnce(state, files, size, vaq::OutputKind::kCsv, Folder() / "FUZZ.csv");
  fs::remove(Folder() / "FUZZ.csv", error);
  return 0;
}
