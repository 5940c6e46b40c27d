// One output file that replaces an earlier file of its name only when it is
// committed complete: every program's outputs go through it (DiskFile's "O"
// and "A" files, the DIF, CSV and XLSX writers, INSTALL.INS).
//
// The bytes go to a temporary beside the final name; Commit syncs it, renames
// it over the final name and syncs the folder. Abandon (or the destructor
// without Commit) removes the temporary: the earlier file stays byte for byte.
// Rules, the same for every writer:
//  - a symbolic link at the final name is replaced as a link: the new file
//    takes its place, the file it pointed to is never touched;
//  - an existing file the user may not write (its permission bits refuse
//    them) is not replaced: error 70 (root replaces it as before);
//  - a replaced file keeps its mode and, for root, its owner and group;
//  - a write that makes no progress is error 72, never an endless loop;
//  - errno becomes the numbered errors as DiskErrorNumber maps it, and
//    travels inside the error (NumberedError::SystemError).
// Writes are not buffered here: callers hand over large blocks.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "services/files/byte_sink.h"

namespace vaq {

class StagedOutput final : public ByteSink {
 public:
  // Creates the temporary for final_path (raises a numbered error).
  explicit StagedOutput(std::filesystem::path final_path);
  ~StagedOutput() override;  // abandons unless committed
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  void Write(std::string_view bytes) override;
  // For writers that fill the file themselves (libxlsxwriter): the
  // temporary's path and descriptor.
  const std::filesystem::path& TemporaryPath() const;
  int Descriptor() const;

  // fsync (unless sync is false: the caller syncs the file system before a
  // group of commits), rename over the final name, sync the folder (unless
  // sync_folder is false: the caller syncs each folder once after the group).
  void Commit(bool sync = true, bool sync_folder = true);
  // Removes the temporary; an earlier file stays as it was. Never raises.
  void Abandon() noexcept;
  bool Committed() const;

 private:
  friend class StagedGroup;
  // For a group's folder syncs: the folder's descriptor, and whether the
  // folder can be synced.
  int FolderDescriptor() const;
  bool FolderSyncable() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaq
