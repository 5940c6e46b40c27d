#include "services/files/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/file_writes.h"
#include "services/files/staging_registry.h"
#include "services/files/staging_temporaries.h"

namespace vaq {
namespace {

constexpr int kCreateAttempts = 100;
// How often a long write checks that its file can still be put in place.
constexpr std::int64_t kFolderCheckNanoseconds = 1'000'000'000;

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Six characters for a new temporary's name.
void RandomCharacters(char* out) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    state = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^
            static_cast<std::uint64_t>(now.tv_sec) ^
            (static_cast<std::uint64_t>(::getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(&now);
    state |= 1;
  }
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out[i] = kAlphabet[state % (sizeof kAlphabet - 1)];
  }
}

// Starts the writing of a long file's bytes to the disk on a thread of its
// own: starting it waits whenever the device's queue is full, and the writer
// (whose bytes others may be waiting to hand over) need not wait with it.
// Failures show at the sync of the commit.
class WritebackKicker {
 public:
  explicit WritebackKicker(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~WritebackKicker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  WritebackKicker(const WritebackKicker&) = delete;
  WritebackKicker& operator=(const WritebackKicker&) = delete;

  // The bytes before end are to be written out.
  void Kick(std::uint64_t end) {
    {
      std::lock_guard lock(mutex_);
      target_ = end;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || target_ > started_; });
      if (target_ <= started_) return;  // stopping, and nothing left
      const std::uint64_t from = started_;
      started_ = target_;
      lock.unlock();
      ::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(started_ - from),
                        SYNC_FILE_RANGE_WRITE);
      lock.lock();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t target_ = 0;
  std::uint64_t started_ = 0;  // only the thread changes it
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

struct StagedOutput::Impl {
  std::filesystem::path final_path;
  std::string final_name;
  std::filesystem::path temporary_path;
  std::string temporary_name;
  StagingName registered;  // removed by a fatal signal's cleanup
  int fd = -1;
  int folder_fd = -1;
  bool folder_syncable = true;
  bool committed = false;
  std::int64_t next_check = 0;

  ~Impl() {
    kicker.reset();
    if (folder_fd >= 0) ::close(folder_fd);
  }

  void OpenFolder() {
    std::filesystem::path folder = final_path.parent_path();
    if (folder.empty()) folder = ".";
    folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0 && errno == EACCES) {
      // A folder the user may write but not list: it still takes the file.
      folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      folder_syncable = false;
    }
    if (folder_fd < 0) RaiseDiskError(errno, DiskAccess::kCreate);
  }

  // What the final name holds now decides the new file's mode and owner.
  struct Existing {
    bool replaced;  // false: an ordinary new file, its mode as the folder and umask give it
    mode_t mode;
    bool keep_owner;
    uid_t uid;
    gid_t gid;
  };
  Existing Inspect() const {
    struct stat info;
    if (::fstatat(folder_fd, final_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {false, 0, false, 0, 0};
      RaiseDiskError(errno, DiskAccess::kCreate);
    }
    // A symbolic link is replaced as a link: the file it names is not
    // looked at, and the new file is an ordinary new file.
    if (S_ISLNK(info.st_mode)) return {false, 0, false, 0, 0};
    // Only a regular file is ever replaced, never a directory, FIFO or device.
    if (!S_ISREG(info.st_mode)) RaiseError(kFileAlreadyExists);
    const bool root = ::geteuid() == 0;
    if (!root && ::faccessat(folder_fd, final_name.c_str(), W_OK, AT_EACCESS) != 0) {
      // The file's permission bits refuse this user: it stays as it is.
      if (errno == EACCES || errno == EPERM) RaiseSystemError(kDiskWriteProtect, errno);
      RaiseDiskError(errno, DiskAccess::kCreate);
    }
    // The new contents are not the program the set-user-ID and set-group-ID
    // bits were given to: like cp and editors, the replacement drops them.
    const auto mode = static_cast<mode_t>(info.st_mode & 07777 & ~(S_ISUID | S_ISGID));
    return {true, mode, root, info.st_uid, info.st_gid};
  }

  void CreateTemporary(const Existing& existing, std::size_t name_max) {
    const std::string prefix = TemporaryNamePrefix(final_name, name_max);
    std::string name = prefix + "XXXXXX";
    // Opened by its path (as the final name is given), so that tools that
    // watch paths see the output's folder in it.
    std::string path = (final_path.parent_path() / name).string();
    for (int attempt = 0;; ++attempt) {
      RandomCharacters(path.data() + path.size() - 6);
      // A new file gets its mode from the umask (or the folder's default
      // ACL) as any new file does; a replacement starts private and then
      // takes the mode of the file it replaces.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                  existing.replaced ? 0600 : 0666);
      if (fd >= 0) break;
      if (errno != EEXIST || attempt == kCreateAttempts) RaiseDiskError(errno, DiskAccess::kCreate);
    }
    name.replace(name.size() - 6, 6, path, path.size() - 6, 6);
    // The path must still lead into the folder that was inspected (the
    // rename goes through its descriptor).
    struct stat ours;
    struct stat named;
    if (::fstat(fd, &ours) != 0 ||
        ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ours.st_ino != named.st_ino || ours.st_dev != named.st_dev) {
      ::unlink(path.c_str());
      ::close(fd);
      fd = -1;
      RaiseError(kFileNotFound);
    }
    temporary_name = name;
    temporary_path = path;
    registered = temporary_path.string();
    if (existing.replaced && ::fchmod(fd, existing.mode) != 0) {
      const int error = errno;
      Discard();
      RaiseDiskError(error, DiskAccess::kCreate);
    }
    // Root replaces another user's file with one that still belongs to them
    // (a file system without owners refuses; the file is then root's).
    if (existing.keep_owner && ::fchown(fd, existing.uid, existing.gid) == 0) {
      ::fchmod(fd, existing.mode);  // chown may have changed the mode bits
    }
    next_check = MonotonicNanoseconds() + kFolderCheckNanoseconds;
  }

  // Closes and removes the temporary (only if the name is still ours).
  void Discard() noexcept {
    kicker.reset();
    if (fd >= 0) {
      struct stat ours;
      struct stat named;
      if (!temporary_name.empty() && ::fstat(fd, &ours) == 0 &&
          ::fstatat(folder_fd, temporary_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          ours.st_ino == named.st_ino && ours.st_dev == named.st_dev) {
        ::unlinkat(folder_fd, temporary_name.c_str(), 0);
      }
      ::close(fd);
      fd = -1;
    }
    registered.clear();
    temporary_name.clear();
  }

  // The folder was removed (or the temporary taken away): the file could
  // never be put in place, so the writing stops with "File not found".
  void CheckStillPlaced() {
    struct stat file;
    struct stat folder;
    if (::fstat(fd, &file) == 0 && file.st_nlink == 0) Fail(kFileNotFound);
    if (::fstat(folder_fd, &folder) == 0 && folder.st_nlink == 0) Fail(kFileNotFound);
  }

  [[noreturn]] void Fail(int number) {
    Discard();
    RaiseError(number);
  }

  [[noreturn]] void FailErrno(int errno_value) {
    Discard();
    RaiseDiskError(errno_value, DiskAccess::kWrite);
  }

  void CheckOpen() const {
    if (fd < 0) RaiseError(kBadFileNumber);
  }

  static constexpr std::uint64_t kWritebackBytes = 8 << 20;
  std::uint64_t written = 0;  // bytes written so far
  std::uint64_t kicked = 0;   // bytes whose writing to the disk has been started

  void Write(const char* data, std::size_t size) {
    CheckOpen();
    // A write that makes no progress is EIO (72), never an endless loop.
    if (WriteFull(fd, data, size) < 0) FailErrno(errno);
    written += size;
    if (written - kicked >= kWritebackBytes) {
      // Starts writing the bytes so far to the disk while more are made,
      // so the sync at Commit finds little left to do. Failures show there.
      KickWriteback();
      kicked = written;
    }
    const std::int64_t now = MonotonicNanoseconds();
    if (now >= next_check) {
      next_check = now + kFolderCheckNanoseconds;
      CheckStillPlaced();
    }
  }

  std::unique_ptr<WritebackKicker> kicker;
  bool kicker_refused = false;  // no thread could be had: the writer starts it

  void KickWriteback() {
    if (kicker == nullptr && !kicker_refused) {
      try {
        kicker = std::make_unique<WritebackKicker>(fd);
      } catch (const std::system_error&) {
        kicker_refused = true;
      }
    }
    if (kicker != nullptr) {
      kicker->Kick(written);
    } else {
      ::sync_file_range(fd, static_cast<off_t>(kicked), static_cast<off_t>(written - kicked),
                        SYNC_FILE_RANGE_WRITE);
    }
  }

  void Commit(bool sync, bool sync_folder) {
    if (committed) return;
    CheckOpen();
    kicker.reset();
    while (sync && ::fsync(fd) != 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL) break;  // a file system without sync
      FailErrno(errno);
    }
    CheckStillPlaced();
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR) {
      const int error = errno;
      ::unlinkat(folder_fd, temporary_name.c_str(), 0);
      registered.clear();
      temporary_name.clear();
      RaiseDiskError(error, DiskAccess::kWrite);
    }
    if (::renameat(folder_fd, temporary_name.c_str(), folder_fd, final_name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(folder_fd, temporary_name.c_str(), 0);
      registered.clear();
      temporary_name.clear();
      RaiseDiskError(error, DiskAccess::kWrite);
    }
    registered.clear();
    temporary_name.clear();
    committed = true;
    // Makes the rename durable. The new file is complete either way, so a
    // failure here is not reported.
    if (sync_folder && folder_syncable) ::fsync(folder_fd);
  }
};

StagedOutput::StagedOutput(std::filesystem::path final_path) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.final_path = std::move(final_path);
  impl.final_name = impl.final_path.filename().string();
  if (impl.final_name.empty() || impl.final_name == "." || impl.final_name == "..") {
    RaiseError(kBadFileName);
  }
  impl.OpenFolder();
  // A name the folder cannot hold is refused before anything is written.
  long name_max = ::fpathconf(impl.folder_fd, _PC_NAME_MAX);
  if (name_max > 0 && impl.final_name.size() > static_cast<std::size_t>(name_max)) {
    RaiseError(kBadFileName);
  }
  if (name_max <= 0) name_max = 255;
  const Impl::Existing existing = impl.Inspect();
  SweepDeadTemporaries(impl.folder_fd);
  impl.CreateTemporary(existing, static_cast<std::size_t>(name_max));
}

StagedOutput::~StagedOutput() { Abandon(); }

void StagedOutput::Write(std::string_view bytes) { impl_->Write(bytes.data(), bytes.size()); }

const std::filesystem::path& StagedOutput::TemporaryPath() const { return impl_->temporary_path; }

int StagedOutput::Descriptor() const { return impl_->fd; }

int StagedOutput::FolderDescriptor() const { return impl_->folder_fd; }

bool StagedOutput::FolderSyncable() const { return impl_->folder_syncable; }

void StagedOutput::Commit(bool sync, bool sync_folder) { impl_->Commit(sync, sync_folder); }

void StagedOutput::Abandon() noexcept {
  if (!impl_->committed) impl_->Discard();
}

bool StagedOutput::Committed() const { return impl_->committed; }

}  // namespace vaq
