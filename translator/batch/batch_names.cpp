/*
 * Plans where each input's output goes and refuses, before any job runs, inputs that would
 * overwrite a data file or an earlier input's output. PlanOutputs goes over the inputs twice:
 * first it records the identity of the data files, then it builds the entries and checks each
 * output against those files and the outputs already claimed. Existing files and folders are
 * compared by device and inode, so different spellings of a path count as the same.
 */
#include "translator/batch/batch_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <tuple>
#include <utility>

#include "translator/names/normalise_name.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;

// A file's identity on its file system.
using FileId = std::pair<dev_t, ino_t>;

// stat follows symbolic links, so a link and its target have one identity. On failure id is left
// untouched.
bool Identify(const fs::path& path, FileId& id) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

// What names an output file: its folder (by identity when it exists, so
// "a" and "./a/" are the same) and its upper-case name.
struct OutputKey {
  // Stays all zero when the folder cannot be identified; folder_text then tells such folders
  // apart, and is empty otherwise.
  FileId folder{};
  std::string folder_text;  // when the folder cannot be identified
  Text name;
  bool operator<(const OutputKey& other) const {
    return std::tie(folder, folder_text, name) <
           std::tie(other.folder, other.folder_text, other.name);
  }
};

}  // namespace

// Without a dot, find returns npos and the whole name is kept; .df has nothing before its dot and
// gives an empty name, which PlanOutputs refuses.
Text BatchBaseName(std::string_view file_name) {
  return NormaliseName(file_name.substr(0, file_name.find('.')));
}

const char* OutputExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::kCsv:
      return ".csv";
    case OutputFormat::kXlsx:
      return ".xlsx";
    case OutputFormat::kDif:
      break;
  }
  return ".DIF";
}

std::vector<PlannedOutput> PlanOutputs(const BatchOptions& options) {
  std::vector<PlannedOutput> plan;
  plan.reserve(options.inputs.size());
  std::map<FileId, std::size_t> inputs;  // data files of the batch, by identity
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    if (input == "-") continue;
    FileId id;
    // Done for the whole batch first, so that an output can be checked against inputs named later
    // too.
    if (Identify(input, id)) inputs.emplace(id, i);
  }

  std::map<OutputKey, std::size_t> outputs;  // output file -> the input that writes it
  std::map<std::string, OutputKey> folders;  // each folder named, looked up once
  const char* extension = OutputExtension(options.format);
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    PlannedOutput& entry = plan.emplace_back();
    entry.input = options.inputs[i];
    if (entry.input == "-") {
      entry.name = kStdinName;
      entry.base_name = kStdinName;
      continue;  // to standard output
    }
    entry.name = entry.input;
    const fs::path input(entry.input);
    struct stat info;
    const bool found = ::stat(input.c_str(), &info) == 0;
    // errno must be read before any other call can change it.
    if (!found && errno == ENOENT) {
      entry.refusal = "no such file";
      continue;
    }
    // Another failure to look at the file is reported when it is opened.
    if (found && !S_ISREG(info.st_mode)) {
      entry.refusal = "not a regular file";
      continue;
    }
    entry.base_name = BatchBaseName(input.filename().string());
    if (entry.base_name.empty()) {
      entry.refusal = "no output file name can be made from this name";
      continue;
    }
    if (options.to_stdout) continue;

    fs::path folder =
        options.output_folder.empty() ? input.parent_path() : fs::path(options.output_folder);
    if (folder.empty()) folder = ".";
    entry.output = folder / (entry.base_name + extension);

    FileId existing;
    // With DIF output an input X.DIF would be written over itself and is refused without a second
    // name; if the output is another input's file, that input is named as well. An output that
    // does not exist yet has no identity and passes.
    if (Identify(entry.output, existing)) {
      const auto data_file = inputs.find(existing);
      if (data_file != inputs.end()) {
        entry.refusal = "the output file " + entry.output.string() + " would replace the data file";
        if (data_file->second != i) entry.refusal += " " + options.inputs[data_file->second];
        continue;
      }
    }
    OutputKey key;
    const std::string folder_name = folder.string();
    auto known = folders.find(folder_name);
    if (known == folders.end()) {
      OutputKey identity;
      if (!Identify(folder, identity.folder)) {
        identity.folder_text = folder.lexically_normal().string();
      }
      known = folders.emplace(folder_name, identity).first;
    }
    key.folder = known->second.folder;
    key.folder_text = known->second.folder_text;
    key.name = entry.base_name;
    // emplace keeps the earlier claim: a.1.df and a.2.df in one folder both give A.DIF, so the
    // second is refused. Inputs refused above do not get here and claim no output.
    const auto [earlier, inserted] = outputs.emplace(key, i);
    if (!inserted) {
      entry.refusal = "its output " + entry.output.string() + " is also the output of " +
                      options.inputs[earlier->second] + ": not written";
    }
  }
  return plan;
}

}  // namespace vaq
