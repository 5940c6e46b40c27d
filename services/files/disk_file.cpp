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
#include "services/files/staging_registry.h"
#include "services/numbers/numbers.h"

namespace vaq {
namespace {

// Files are read and written in large pieces; the bytes that reach the disk
// are the same as with 128-byte blocks (see CloseOutput).
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kBlockSize = 128;
constexpr int kMaxFileNumber = 127;
constexpr int kMaxRecordLength = 32767;
constexpr std::size_t kMaxInputItem = 255;
constexpr char kEndOfFileMarker = 0x1A;
constexpr int kEnd = -1;  // Peek and Next at the end of the input

enum class Mode { kInput, kOutput, kAppend, kRecord };

[[noreturn]] void Raise(int number) { RaiseError(number); }

[[noreturn]] void RaiseErrno(int errno_value, DiskAccess access) {
  RaiseError(DiskErrorNumber(errno_value, access));
}

// The permissions a newly created file gets: 0666 less the umask.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Writes all of data; false with errno set when the disk refuses.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Reads up to size bytes, fewer only at the end of the file; -1 with errno.
ssize_t ReadFull(int fd, char* data, std::size_t size, off_t offset) {
  std::size_t total = 0;
  while (total < size) {
    ssize_t done = ::pread(fd, data + total, size - total, offset + static_cast<off_t>(total));
    if (done < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (done == 0) break;
    total += static_cast<std::size_t>(done);
  }
  return static_cast<ssize_t>(total);
}

// The path that tells whether two names are the same file (error 55).
std::filesystem::path Identity(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  if (!error) return canonical;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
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
  struct File {
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Discard(*this); }

    Mode mode = Mode::kInput;
    int fd = -1;
    std::filesystem::path identity;

    // Output: the staging temporary, the name it replaces on a complete
    // close, and the mode the result gets.
    StagingName temporary;
    std::filesystem::path final_path;
    mode_t final_mode = 0;
    // A block write failed (70, 71, 72): the output can no longer be
    // completed; its temporary is gone and a close keeps the earlier file.
    int failed_error = 0;
    std::uint64_t flushed = 0;  // bytes written to the temporary so far

    // The data buffer: pending output, read-ahead input, or the record cache.
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;      // output bytes pending, or valid input/cache bytes
    std::size_t position = 0;  // input: next byte in buffer
    off_t buffer_offset = 0;   // file offset of buffer[0]
    bool end_seen = false;     // input: 1Ah or end of file reached

    // Record files.
    int record_length = 0;
    std::unique_ptr<char[]> record;
    long current_record = 0;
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

  void Open(Mode mode, int number, const std::filesystem::path& path, int record_length) {
    if (mode == Mode::kRecord && (record_length < 0 || record_length > kMaxRecordLength)) {
      Raise(kIllegalFunctionCall);
    }
    auto file = std::make_unique<File>();
    file->mode = mode;
    file->identity = Identity(path);
    file->buffer = std::make_unique<char[]>(kBufferSize);
    switch (mode) {
      case Mode::kInput:
        OpenExisting(*file, path);
        break;
      case Mode::kRecord:
        file->record_length = record_length == 0 ? static_cast<int>(kBlockSize) : record_length;
        file->record = std::make_unique<char[]>(static_cast<std::size_t>(file->record_length));
        OpenRecord(*file, path);
        break;
      case Mode::kOutput:
      case Mode::kAppend:
        if (OpenElsewhere(file->identity)) Raise(kFileAlreadyOpen);
        OpenStaged(*file, path, mode == Mode::kAppend);
        break;
    }
    files[static_cast<std::size_t>(number)] = std::move(file);
  }

  // Opens a regular file for reading. O_NONBLOCK keeps a FIFO of that name
  // from stalling the open; it has no effect on a regular file.
  static void OpenExisting(File& file, const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseErrno(errno, DiskAccess::kOpen);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      int error = errno;
      ::close(fd);
      RaiseErrno(error, DiskAccess::kRead);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      Raise(kFileNotFound);
    }
    file.fd = fd;
  }

  // A record file: an existing file is read; a missing one is created empty.
  static void OpenRecord(File& file, const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
      if (fd >= 0) {
        file.fd = fd;
        return;
      }
      if (errno != EEXIST) RaiseErrno(errno, DiskAccess::kCreate);
    }
    OpenExisting(file, path);
  }

  // Output goes to a dot-named temporary beside the file it will replace.
  static void OpenStaged(File& file, const std::filesystem::path& path, bool append) {
    std::filesystem::path final_path = path;
    struct stat info;
    bool exists = ::lstat(path.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
      // Write through a symbolic link to the file it names.
      std::error_code error;
      std::filesystem::path target = std::filesystem::canonical(path, error);
      if (!error) final_path = target;
      exists = ::stat(final_path.c_str(), &info) == 0;
    }
    // Only a regular file is ever replaced: never a directory or a device.
    if (exists && !S_ISREG(info.st_mode)) Raise(kTooManyFiles);
    file.final_path = final_path;
    file.final_mode = exists ? static_cast<mode_t>(info.st_mode & 07777) : NewFileMode();

    // ".NAME.DIF.XXXXXX": a dot file, never taken for a data or settings
    // file; a long name (OpenPath) is shortened to stay within NAME_MAX.
    std::string stem = final_path.filename().string().substr(0, 200);
    std::string pattern = (final_path.parent_path() / ("." + stem + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) RaiseErrno(errno, DiskAccess::kCreate);
    file.fd = fd;
    file.temporary = pattern;
    if (::fchmod(fd, file.final_mode) != 0) {
      int error = errno;
      Discard(file);
      RaiseErrno(error, DiskAccess::kCreate);
    }
    if (append && exists) CopyForAppend(file);
  }

  // Append: the earlier text up to its end-of-file marker comes first.
  static void CopyForAppend(File& file) {
    int source = ::open(file.final_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) {
      int error = errno;
      Discard(file);
      RaiseErrno(error, DiskAccess::kOpen);
    }
    off_t offset = 0;
    for (;;) {
      ssize_t got = ReadFull(source, file.buffer.get(), kBufferSize, offset);
      if (got < 0) {
        int error = errno;
        ::close(source);
        Discard(file);
        RaiseErrno(error, DiskAccess::kRead);
      }
      auto size = static_cast<std::size_t>(got);
      const char* marker =
          static_cast<const char*>(std::memchr(file.buffer.get(), kEndOfFileMarker, size));
      file.used = marker != nullptr ? static_cast<std::size_t>(marker - file.buffer.get()) : size;
      if (marker != nullptr || size < kBufferSize) break;
      if (!WriteAll(file.fd, file.buffer.get(), file.used)) {
        int error = errno;
        ::close(source);
        Discard(file);
        RaiseErrno(error, DiskAccess::kWrite);
      }
      file.flushed += file.used;
      file.used = 0;
      offset += static_cast<off_t>(size);
    }
    ::close(source);
  }

  // Removes an output file's temporary and closes it; the earlier file stays.
  static void Discard(File& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
    file.temporary.clear();
  }

  void Remove(int number) { files[static_cast<std::size_t>(number)].reset(); }

  // A failed write of output: disk full closes the file and frees its number;
  // other failures leave it open but unable to complete.
  [[noreturn]] void FailWrite(int number, File& file, int errno_value) {
    int error = DiskErrorNumber(errno_value, DiskAccess::kWrite);
    Discard(file);
    if (error == kDiskFull) {
      Remove(number);
    } else {
      file.failed_error = error;
    }
    Raise(error);
  }

  void Flush(int number, File& file) {
    if (!WriteAll(file.fd, file.buffer.get(), file.used)) FailWrite(number, file, errno);
    file.flushed += file.used;
    file.used = 0;
  }

  void Append(int number, File& file, const char* data, std::size_t size) {
    while (size > 0) {
      std::size_t room = kBufferSize - file.used;
      std::size_t part = std::min(room, size);
      std::memcpy(file.buffer.get() + file.used, data, part);
      file.used += part;
      data += part;
      size -= part;
      if (file.used == kBufferSize) Flush(number, file);
    }
  }

  void Append(int number, File& file, std::string_view text) {
    if (kBufferSize - file.used > text.size()) {  // the common case: it fits
      std::memcpy(file.buffer.get() + file.used, text.data(), text.size());
      file.used += text.size();
      return;
    }
    Append(number, file, text.data(), text.size());
  }

  File& Output(int number) {
    File& file = Get(number, kBadFileNumber);
    if (file.mode != Mode::kOutput && file.mode != Mode::kAppend) Raise(kBadFileMode);
    if (file.failed_error != 0) Raise(file.failed_error);
    return file;
  }

  // A complete close: the end-of-file marker, zero filler up to a whole
  // 128-byte block, fsync, then the temporary takes the file's name. A
  // close that fails frees the number and keeps the earlier file.
  void CloseOutput(int number, File& file) {
    if (file.failed_error != 0) {
      Remove(number);
      return;
    }
    std::uint64_t length = file.flushed + file.used + 1;
    auto filler = static_cast<std::size_t>((kBlockSize - length % kBlockSize) % kBlockSize);
    int error = 0;
    if (kBufferSize - file.used < 1 + filler) {
      if (!WriteAll(file.fd, file.buffer.get(), file.used)) error = errno;
      file.used = 0;
    }
    if (error == 0) {
      file.buffer[file.used++] = kEndOfFileMarker;
      std::memset(file.buffer.get() + file.used, 0, filler);
      file.used += filler;
      if (!WriteAll(file.fd, file.buffer.get(), file.used)) error = errno;
    }
    while (error == 0 && ::fsync(file.fd) != 0) {
      if (errno != EINTR) error = errno;
    }
    if (::close(file.fd) != 0 && error == 0 && errno != EINTR) error = errno;
    file.fd = -1;
    if (error == 0 && ::rename(file.temporary.c_str(), file.final_path.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) {
      Remove(number);  // removes the temporary
      RaiseErrno(error, DiskAccess::kWrite);
    }
    file.temporary.clear();
    SyncDirectory(file.final_path.parent_path());
    Remove(number);
  }

  // Makes the rename durable. The new file is complete either way, so a
  // failure here is not reported.
  static void SyncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

  // Sequential input: the next byte, or kEnd at the 1Ah marker or the end.
  int Peek(File& file) {
    if (file.position == file.used) {
      if (file.end_seen) return kEnd;
      ssize_t got = ReadFull(file.fd, file.buffer.get(), kBufferSize,
                             file.buffer_offset + static_cast<off_t>(file.used));
      if (got < 0) RaiseErrno(errno, DiskAccess::kRead);
      file.buffer_offset += static_cast<off_t>(file.used);
      file.used = static_cast<std::size_t>(got);
      file.position = 0;
      if (file.used == 0) {
        file.end_seen = true;
        return kEnd;
      }
    }
    char c = file.buffer[file.position];
    if (c == kEndOfFileMarker) {
      file.end_seen = true;
      file.used = file.position;  // nothing after the marker is ever read
      return kEnd;
    }
    return static_cast<unsigned char>(c);
  }

  int Next(File& file) {
    int c = Peek(file);
    if (c != kEnd) ++file.position;
    return c;
  }

  void SkipBlanks(File& file) {
    while (Peek(file) == ' ') ++file.position;
  }

  // Takes one "," or one line end (CR, and a LF right after it), if present.
  void TakeSeparator(File& file) {
    int c = Peek(file);
    if (c == ',') {
      ++file.position;
    } else if (c == '\r') {
      ++file.position;
      if (Peek(file) == '\n') ++file.position;
    }
  }

  File& Input(int number) {
    File& file = Get(number, kBadFileNumber);
    if (file.mode == Mode::kOutput || file.mode == Mode::kAppend) Raise(kInputPastEnd);
    if (file.mode != Mode::kInput) Raise(kBadFileMode);
    return file;
  }

  Text ReadItem(int number, bool numeric) {
    File& file = Input(number);
    // Blanks before the item are skipped, and so is a lone line feed, which
    // neither starts nor ends an item.
    int c = Peek(file);
    while (c == ' ' || c == '\n') {
      ++file.position;
      c = Peek(file);
    }
    if (c == kEnd) Raise(kInputPastEnd);
    Text item;
    if (!numeric && c == '"') {
      ++file.position;
      int previous = 0;
      while (item.size() < kMaxInputItem) {
        c = Next(file);
        if (c == kEnd) return item;
        if (c == '"') {
          SkipBlanks(file);
          TakeSeparator(file);
          return item;
        }
        bool lone_line_feed = c == '\n' && previous != '\r';
        previous = c;
        if (!lone_line_feed) item.push_back(static_cast<char>(c));
      }
      return item;
    }
    while (item.size() < kMaxInputItem) {
      c = Peek(file);
      if (c == kEnd) break;
      if (c == ',' || c == '\r') {
        TakeSeparator(file);
        break;
      }
      if (numeric && c == ' ') {
        SkipBlanks(file);
        TakeSeparator(file);
        break;
      }
      ++file.position;
      // A line feed here never follows a carriage return (that one was
      // taken with it): in a text item it is dropped.
      if (!numeric && c == '\n') continue;
      item.push_back(static_cast<char>(c));
    }
    if (!numeric) {
      std::size_t end = item.find_last_not_of(' ');
      item.resize(end == Text::npos ? 0 : end + 1);
    }
    return item;
  }

  File& Record(int number) const {
    File& file = Get(number, kBadFileMode);
    if (file.mode != Mode::kRecord) Raise(kBadFileMode);
    return file;
  }

  // Copies record `record` into the record buffer; bytes at or past the end
  // of the file read as zero.
  void ReadRecord(File& file, long record) {
    auto length = static_cast<std::size_t>(file.record_length);
    char* out = file.record.get();
    long long offset = 0;
    if (__builtin_mul_overflow(static_cast<long long>(record - 1), static_cast<long long>(length),
                               &offset) ||
        offset > LLONG_MAX - static_cast<long long>(kBufferSize) * 2) {
      std::memset(out, 0, length);
      return;
    }
    auto at = static_cast<off_t>(offset);
    while (length > 0) {
      off_t cache_end = file.buffer_offset + static_cast<off_t>(file.used);
      if (at >= file.buffer_offset && at < cache_end) {
        std::size_t part = std::min(length, static_cast<std::size_t>(cache_end - at));
        std::memcpy(out, file.buffer.get() + (at - file.buffer_offset), part);
        out += part;
        at += static_cast<off_t>(part);
        length -= part;
        continue;
      }
      if (file.end_seen && at >= cache_end && at >= file.buffer_offset) {
        std::memset(out, 0, length);
        return;
      }
      // Refill from the block that holds the wanted byte.
      off_t start = at - at % static_cast<off_t>(kBlockSize);
      ssize_t got = ReadFull(file.fd, file.buffer.get(), kBufferSize, start);
      if (got < 0) {
        file.used = 0;
        file.end_seen = false;
        RaiseErrno(errno, DiskAccess::kRead);
      }
      file.buffer_offset = start;
      file.used = static_cast<std::size_t>(got);
      file.end_seen = file.used < kBufferSize;
    }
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

void DiskFile::OpenPath(std::string_view mode, int number, const std::filesystem::path& path,
                        int record_length) {
  Mode parsed_mode = Impl::ParseMode(mode);
  if (path.empty() || !path.has_filename()) Raise(kBadFileNumber);
  impl_->CheckFree(number);
  impl_->Open(parsed_mode, number, path, record_length);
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
  if (width > file.record_length) Raise(kFieldOverflow);
  return std::string_view(file.record.get(), static_cast<std::size_t>(width));
}

void DiskFile::GetRecord(int number) {
  Impl::File& file = impl_->Record(number);
  if (file.current_record == LONG_MAX) Raise(kBadRecordNumber);
  impl_->ReadRecord(file, file.current_record + 1);
  ++file.current_record;
}

void DiskFile::GetRecord(int number, long record) {
  Impl::File& file = impl_->Record(number);
  if (record == 0) Raise(kBadRecordNumber);
  if (record < 0) Raise(kIllegalFunctionCall);
  impl_->ReadRecord(file, record);
  file.current_record = record;
}

long DiskFile::RecordCount(int number) const {
  Impl::File& file = impl_->Record(number);
  struct stat info;
  if (::fstat(file.fd, &info) != 0) RaiseErrno(errno, DiskAccess::kRead);
  long length = file.record_length;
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

namespace {

// Raw bytes into an output file of the table, as a print item.
class OutputFileSink final : public ByteSink {
 public:
  OutputFileSink(DiskFile& files, int number) : files_(files), number_(number) {}
  void Write(std::string_view bytes) override { files_.FilePrint(number_, {bytes}, false); }

 private:
  DiskFile& files_;
  int number_;
};

}  // namespace

ByteSink& DiskFile::OutputSink(int number) {
  impl_->Output(number);  // 52/54 unless number is an open output file
  static thread_local std::unique_ptr<OutputFileSink> sinks[128];
  auto& sink = sinks[number];
  sink = std::make_unique<OutputFileSink>(*this, number);
  return *sink;
}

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

Text DiskFile::InputText(int number) { return impl_->ReadItem(number, false); }

int DiskFile::InputInteger(int number) {
  return RoundToInteger(ParseNumber(impl_->ReadItem(number, true)));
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
  if (::lstat(path.c_str(), &info) != 0) RaiseErrno(errno, DiskAccess::kDelete);
  if (S_ISDIR(info.st_mode)) Raise(kFileNotFound);
  if (impl_->OpenElsewhere(Identity(path))) Raise(kFileAlreadyOpen);
  if (::unlink(path.c_str()) != 0) RaiseErrno(errno, DiskAccess::kDelete);
}

const std::filesystem::path& DiskFile::Directory() const { return impl_->directory; }

}  // namespace vaq
