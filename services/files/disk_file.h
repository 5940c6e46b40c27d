// DiskFile: files opened under small numbers, in input, output and record
// modes, with 128-byte-block semantics on disk and numbered errors.
//
// Names are DOS 8.3 names in the file table's directory: matched
// case-insensitively against the files there, created in upper case; a name
// DOS would refuse (path separators, other drives, refused characters) never
// reaches the file system. Failures raise NumberedError with the numbered error;
// errno becomes 61, 67, 70, 71 or 72 as disk_errors.h describes.
//
// Output files ("O", "A") are staged (staged_output.h): the text goes to a
// dot-named temporary in the same directory, which replaces the earlier file
// of that name only when CloseFile completes (1Ah, the last 128-byte block
// filled with zeros, fsync, rename). A symbolic link at the name is replaced
// as a link; an existing file the user may not write is refused with 70; a
// directory, FIFO or device at the name with 58. Everything else leaves the
// earlier file byte for byte and no temporary behind:
//  - disk full (61) on a write or close: the file is closed, its number free;
//  - another write failure (70, 71, 72, or 53 when the folder was removed):
//    the file stays open under its number, but further output to it raises
//    the same error again and its CloseFile discards it silently (it could
//    never be complete);
//  - a CloseFile that fails: the file is closed, its number free;
//  - AbandonFile, AbandonAllFiles, and the destructor.
// Input and record files are opened read-only; a missing record file is
// created empty (OpenExistingRecordFile refuses it instead). A file the user
// may not read is 68.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <variant>

#include "services/files/byte_sink.h"
#include "services/text/text.h"

namespace vaq {

// A single-precision value as a print or write item (an int is an integer item).
struct Single {
  double value;
};

// One item of a print or write statement: a text, an integer or a single.
class Item {
 public:
  Item(const Text& text) : value_(std::string_view(text)) {}  // NOLINT
  Item(std::string_view text) : value_(text) {}               // NOLINT
  Item(const char* text) : value_(std::string_view(text)) {}  // NOLINT
  Item(int integer) : value_(integer) {}                      // NOLINT
  Item(Single single) : value_(single) {}                     // NOLINT
  const std::variant<std::string_view, int, Single>& Value() const { return value_; }

 private:
  std::variant<std::string_view, int, Single> value_;
};

class DiskFile {
 public:
  // drive_letter: the current drive; a name with that letter and ":" is
  // accepted, any other drive prefix is refused.
  explicit DiskFile(std::filesystem::path directory = ".", char drive_letter = 'C');
  ~DiskFile();  // abandons staged output still open
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // mode "I", "O", "R" or "A" (append; either case; only its first letter
  // counts); record_length 0 means 128 for "R", 1 to 32767 otherwise.
  void OpenFile(std::string_view mode, int number, std::string_view name, int record_length = 0);
  // OpenFile "R" for a file that must already be there: a missing file
  // raises 53 and nothing is created (other errors in OpenFile's order).
  void OpenExistingRecordFile(int number, std::string_view name, int record_length = 0);
  // Output: completes the file, or raises 61/70/71/72 (file closed either way).
  void CloseFile(int number);
  // Closes every file, then raises the first error one of them raised.
  void CloseAllFiles();
  // Discards an output file still open: the earlier file stays as it was
  // and nothing new is left behind. Other modes: as CloseFile.
  void AbandonFile(int number);
  void AbandonAllFiles();
  bool IsOpen(int number) const;

  // Maps width bytes of the record buffer from the start; the view stays
  // valid while the file is open and shows each record GetRecord reads.
  std::string_view FieldRecord(int number, int width);
  void GetRecord(int number);               // the record after the current one
  void GetRecord(int number, long record);  // record numbers from 1
  long RecordCount(int number) const;       // whole or partial records in the file

  // Print form; line_end false is the trailing ";".
  void FilePrint(int number, std::initializer_list<Item> items, bool line_end = true);
  // The output file under number as a byte sink: bytes written to it go into
  // the file as a print item of that text would (raises 52/54 as printing
  // does); a block of 64 KiB or more goes to the file without a copy. Valid
  // while the file stays open.
  ByteSink& OutputSink(int number);
  // Write form: quoted texts, bare numbers, "," between, line end after.
  void FileWrite(int number, std::initializer_list<Item> items);
  // Sequential input, one item per call: a text item, or a number item
  // rounded to a 16-bit integer (error 6 when out of range).
  Text InputText(int number);
  int InputInteger(int number);

  void DeleteFile(std::string_view name);

  const std::filesystem::path& Directory() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaq
