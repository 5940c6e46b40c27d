#include "services/files/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/dos_name.h"
#include "services/files/record_cache.h"
#include "services/files/sequential_input.h"
#include "services/files/text_output.h"
#include "services/numbers/numbers.h"

namespace vaq {
namespace {

constexpr std::size_t kBlockSize = 128;
constexpr int kMaxFileNumber = 127;
constexpr int kMaxRecordLength = 32767;

enum class Mode { kInput, kOutput, kAppend, kRecord };

[[noreturn]] void Raise(int number) { RaiseError(number); }

// What tells whether two names are the same file (error 55): the name in its
// real folder. A symbolic link counts as itself, since an output file
// replaces the link and never touches the file it names.
std::filesystem::path Identity(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
  if (error) {
    canonical = std::filesystem::absolute(folder, error);
    if (error) canonical = folder;
  }
  return (canonical / path.filename()).lexically_normal();
}

// The number text of an integer or single item: the sign position (blank or
// "-"), then the digits; out holds 16 bytes.
std::size_t NumberItemText(char* out, const Item& item) {
  const auto& value = item.Value();
  if (const int* integer = std::get_if<int>(&value)) return NumberTextTo(out, *integer);
  return NumberTextTo(out, std::get<Single>(value).value);
}

}  // namespace

struct DiskFile::Impl {
  // The byte sink of one output file: bytes go in as a print item would.
  class FileSink final : public ByteSink {
   public:
    FileSink(Impl& impl, int number) : impl_(impl), number_(number) {}
    void Write(std::string_view bytes) override {
      impl_.Append(number_, impl_.Output(number_), bytes);
    }

   private:
    Impl& impl_;
    int number_;
  };

  struct File {
    Mode mode = Mode::kInput;
    std::filesystem::path identity;
    // Input and record files: the descriptor and its reader.
    int fd = -1;
    std::unique_ptr<SequentialInput> input;
    std::unique_ptr<RecordCache> records;
    std::unique_ptr<char[]> record;  // the record buffer
    long current_record = 0;
    // Output and append files.
    std::unique_ptr<TextOutput> output;
    std::unique_ptr<FileSink> sink;
    // A write failed (70, 71, 72): the output can no longer be completed;
    // its temporary is gone and a close keeps the earlier file.
    int failed_error = 0;

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
      output.reset();  // abandons the staged file unless it was committed
      if (fd >= 0) ::close(fd);
    }
  };

  std::filesystem::path directory;
  char drive_letter;
  std::array<std::unique_ptr<File>, kMaxFileNumber + 1> files;

  Impl(std::filesystem::path dir, char drive) : directory(std::move(dir)), drive_letter(drive) {}

  static void CheckNumber(int number) {
    if (number < 1 || number > kMaxFileNumber) Raise(kBadFileNumber);
  }

  File* Find(int number) const {
    if (number < 1 || number > kMaxFileNumber) return nullptr;
    return files[static_cast<std::size_t>(number)].get();
  }

  File& Get(int number, int not_open_error) const {
    CheckNumber(number);
    File* file = Find(number);
    if (file == nullptr) Raise(not_open_error);
    return *file;
  }

  bool OpenElsewhere(const std::filesystem::path& identity) const {
    for (const auto& file : files) {
      if (file && file->identity == identity) return true;
    }
    return false;
  }

  // Mode letter first (54), then the name (checked by the caller), then the
  // number (52) and whether it is free (55).
  static Mode ParseMode(std::string_view mode) {
    if (mode.empty()) Raise(kBadFileMode);
    switch (mode.front()) {
      case 'I':
      case 'i':
        return Mode::kInput;
      case 'O':
      case 'o':
        return Mode::kOutput;
      case 'A':
      case 'a':
        return Mode::kAppend;
      case 'R':
      case 'r':
        return Mode::kRecord;
      default:
        Raise(kBadFileMode);
    }
  }

  void CheckFree(int number) const {
    CheckNumber(number);
    if (Find(number) != nullptr) Raise(kFileAlreadyOpen);
  }

  void Open(Mode mode, int number, const std::filesystem::path& path, int record_length,
            bool create_records = true) {
    if (mode == Mode::kRecord && (record_length < 0 || record_length > kMaxRecordLength)) {
      Raise(kIllegalFunctionCall);
    }
    auto file = std::make_unique<File>();
    file->mode = mode;
    file->identity = Identity(path);
    switch (mode) {
      case Mode::kInput:
        file->fd = OpenExisting(path);
        file->input = std::make_unique<SequentialInput>(file->fd);
        break;
      case Mode::kRecord: {
        const int length = record_length == 0 ? static_cast<int>(kBlockSize) : record_length;
        file->fd = create_records ? OpenRecord(path) : OpenExisting(path);
        file->records = std::make_unique<RecordCache>(file->fd, length);
        file->record = std::make_unique<char[]>(static_cast<std::size_t>(length));
        break;
      }
      case Mode::kOutput:
      case Mode::kAppend:
        if (OpenElsewhere(file->identity)) Raise(kFileAlreadyOpen);
        file->output = std::make_unique<TextOutput>(path, mode == Mode::kAppend);
        file->sink = std::make_unique<FileSink>(*this, number);
        break;
    }
    files[static_cast<std::size_t>(number)] = std::move(file);
  }

  // Opens a regular file for reading. O_NONBLOCK keeps a FIFO of that name
  // from stalling the open; it has no effect on a regular file.
  static int OpenExisting(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseDiskError(errno, DiskAccess::kOpen);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      RaiseDiskError(error, DiskAccess::kRead);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      Raise(kFileNotFound);
    }
    return fd;
  }

  // A record file: an existing file is read; a missing one is created empty.
  static int OpenRecord(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
      // The mode as for any new file: 0666 less the umask, or as the
      // folder's default ACL gives it.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) return fd;
      if (errno != EEXIST) RaiseDiskError(errno, DiskAccess::kCreate);
    }
    return OpenExisting(path);
  }

  void Remove(int number) { files[static_cast<std::size_t>(number)].reset(); }

  // Output to a file: a failed write (the staged file is gone) with disk
  // full closes the file and frees its number; other failures leave it open
  // but unable to complete.
  void Append(int number, File& file, std::string_view bytes) {
    try {
      file.output->Write(bytes);
    } catch (const NumberedError& error) {
      if (error.Number() == kDiskFull) {
        Remove(number);
      } else {
        file.failed_error = error.Number();
      }
      throw;
    }
  }

  File& Output(int number) {
    File& file = Get(number, kBadFileNumber);
    if (file.mode != Mode::kOutput && file.mode != Mode::kAppend) Raise(kBadFileMode);
    if (file.failed_error != 0) Raise(file.failed_error);
    return file;
  }

  // A complete close: the end-of-file marker, zero filler up to a whole
  // 128-byte block, fsync, then the file takes its name. A close that fails
  // frees the number and keeps the earlier file.
  void CloseOutput(int number, File& file) {
    if (file.failed_error != 0) {
      Remove(number);
      return;
    }
    try {
      file.output->Close();
    } catch (const NumberedError&) {
      Remove(number);
      throw;
    }
    Remove(number);
  }

  void Close(int number) {
    File* file = Find(number);
    if (file == nullptr) return;
    if (file->mode == Mode::kOutput || file->mode == Mode::kAppend) {
      CloseOutput(number, *file);
      return;
    }
    Remove(number);
  }

  // Closes the file; an output file's temporary goes with it.
  void Abandon(int number) {
    if (Find(number) != nullptr) Remove(number);
  }

  File& Input(int number) {
    File& file = Get(number, kBadFileNumber);
    if (file.mode == Mode::kOutput || file.mode == Mode::kAppend) Raise(kInputPastEnd);
    if (file.mode != Mode::kInput) Raise(kBadFileMode);
    return file;
  }

  File& Record(int number) const {
    File& file = Get(number, kBadFileMode);
    if (file.mode != Mode::kRecord) Raise(kBadFileMode);
    return file;
  }
};

DiskFile::DiskFile(std::filesystem::path directory, char drive_letter)
    : impl_(std::make_unique<Impl>(std::move(directory), drive_letter)) {}

DiskFile::~DiskFile() { AbandonAllFiles(); }

void DiskFile::OpenFile(std::string_view mode, int number, std::string_view name,
                        int record_length) {
  Mode parsed_mode = Impl::ParseMode(mode);
  std::optional<DosName> dos_name = ParseDosName(name, impl_->drive_letter);
  if (!dos_name) Raise(kBadFileNumber);
  impl_->CheckFree(number);
  impl_->Open(parsed_mode, number, impl_->directory / DosHostName(impl_->directory, *dos_name),
              record_length);
}

void DiskFile::OpenExistingRecordFile(int number, std::string_view name, int record_length) {
  std::optional<DosName> dos_name = ParseDosName(name, impl_->drive_letter);
  if (!dos_name) Raise(kBadFileNumber);
  impl_->CheckFree(number);
  std::optional<std::string> host = FindDosFile(impl_->directory, *dos_name);
  if (!host) Raise(kFileNotFound);
  impl_->Open(Mode::kRecord, number, impl_->directory / *host, record_length, false);
}

void DiskFile::CloseFile(int number) { impl_->Close(number); }

void DiskFile::CloseAllFiles() {
  // Every file is closed even when one of them fails; the first error is
  // raised after all of them.
  std::optional<NumberedError> first;
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    try {
      impl_->Close(number);
    } catch (const NumberedError& error) {
      if (!first) first = error;
    }
  }
  if (first) throw *first;
}

void DiskFile::AbandonFile(int number) { impl_->Abandon(number); }

void DiskFile::AbandonAllFiles() {
  for (int number = 1; number <= kMaxFileNumber; ++number) impl_->Abandon(number);
}

bool DiskFile::IsOpen(int number) const { return impl_->Find(number) != nullptr; }

std::string_view DiskFile::FieldRecord(int number, int width) {
  Impl::File& file = impl_->Get(number, kBadFileNumber);
  if (file.mode != Mode::kRecord) Raise(kBadFileMode);
  if (width < 0) Raise(kIllegalFunctionCall);
  if (width > file.records->RecordLength()) Raise(kFieldOverflow);
  return std::string_view(file.record.get(), static_cast<std::size_t>(width));
}

void DiskFile::GetRecord(int number) {
  Impl::File& file = impl_->Record(number);
  if (file.current_record == LONG_MAX) Raise(kBadRecordNumber);
  file.records->Read(file.current_record + 1, file.record.get());
  ++file.current_record;
}

void DiskFile::GetRecord(int number, long record) {
  Impl::File& file = impl_->Record(number);
  if (record == 0) Raise(kBadRecordNumber);
  if (record < 0) Raise(kIllegalFunctionCall);
  file.records->Read(record, file.record.get());
  file.current_record = record;
}

long DiskFile::RecordCount(int number) const {
  Impl::File& file = impl_->Record(number);
  struct stat info;
  if (::fstat(file.fd, &info) != 0) RaiseDiskError(errno, DiskAccess::kRead);
  long length = file.records->RecordLength();
  return static_cast<long>((info.st_size + length - 1) / length);
}

void DiskFile::FilePrint(int number, std::initializer_list<Item> items, bool line_end) {
  Impl::File& file = impl_->Output(number);
  char number_text[32];
  for (const Item& item : items) {
    const auto& value = item.Value();
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      impl_->Append(number, file, *text);
      continue;
    }
    std::size_t length = NumberItemText(number_text, item);
    number_text[length++] = ' ';
    impl_->Append(number, file, std::string_view(number_text, length));
  }
  if (line_end) impl_->Append(number, file, "\r\n");
}

ByteSink& DiskFile::OutputSink(int number) { return *impl_->Output(number).sink; }

void DiskFile::FileWrite(int number, std::initializer_list<Item> items) {
  Impl::File& file = impl_->Output(number);
  char number_text[32];
  bool first = true;
  for (const Item& item : items) {
    if (!first) impl_->Append(number, file, ",");
    first = false;
    const auto& value = item.Value();
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      impl_->Append(number, file, "\"");
      impl_->Append(number, file, *text);
      impl_->Append(number, file, "\"");
      continue;
    }
    std::string_view digits(number_text, NumberItemText(number_text, item));
    if (digits.front() == ' ') digits.remove_prefix(1);  // no sign position
    impl_->Append(number, file, digits);
  }
  impl_->Append(number, file, "\r\n");
}

Text DiskFile::InputText(int number) { return impl_->Input(number).input->ReadItem(false); }

int DiskFile::InputInteger(int number) {
  return RoundToInteger(ParseNumber(impl_->Input(number).input->ReadItem(true)));
}

void DiskFile::DeleteFile(std::string_view name) {
  std::optional<DosName> dos_name = ParseDosName(name, impl_->drive_letter);
  if (!dos_name) Raise(kBadFileName);
  std::optional<std::string> host = FindDosFile(impl_->directory, *dos_name);
  if (!host) {
    // A new output file not yet closed counts as open under its name.
    if (impl_->OpenElsewhere(Identity(impl_->directory / dos_name->FileName()))) {
      Raise(kFileAlreadyOpen);
    }
    Raise(kFileNotFound);
  }
  std::filesystem::path path = impl_->directory / *host;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) RaiseDiskError(errno, DiskAccess::kDelete);
  if (S_ISDIR(info.st_mode)) Raise(kFileNotFound);
  if (impl_->OpenElsewhere(Identity(path))) Raise(kFileAlreadyOpen);
  if (::unlink(path.c_str()) != 0) RaiseDiskError(errno, DiskAccess::kDelete);
}

const std::filesystem::path& DiskFile::Directory() const { return impl_->directory; }

}  // namespace vaq
