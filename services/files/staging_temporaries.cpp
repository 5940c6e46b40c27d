#include "services/files/staging_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace vaq {
namespace {

constexpr std::string_view kMarker = ".vaq-";
constexpr std::size_t kTagLength = 8;
constexpr std::size_t kRandomLength = 6;
// A temporary of another boot, machine or namespace is taken for dead once
// it has not changed for this long (its writer cannot be looked up).
constexpr time_t kForeignQuietSeconds = 15 * 60;

std::optional<std::string> ReadSmallFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > 64 * 1024) break;
  }
  ::close(fd);
  return text;
}

// Field 22 of /proc/PID/stat: the process's start time in clock ticks after
// boot. The command name (field 2) may hold blanks and parentheses, so the
// fields are counted from the last ")".
enum class Lookup { kRunning, kEnded, kUnknown };
struct StartTime {
  Lookup lookup;
  unsigned long long ticks;
};

StartTime ProcessStartTime(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // /proc may hide other users' processes (hidepid): only a process that
    // the kernel says does not exist has ended.
    if (errno != ENOENT && errno != ESRCH) return {Lookup::kUnknown, 0};
    const bool gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    return {gone ? Lookup::kEnded : Lookup::kUnknown, 0};
  }
  char buffer[1024];
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer - 1);
  } while (got < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (got < 0) return {error == ESRCH ? Lookup::kEnded : Lookup::kUnknown, 0};
  std::string_view text(buffer, static_cast<std::size_t>(got));
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return {Lookup::kUnknown, 0};
  text.remove_prefix(close + 1);
  // After ")": field 3 (state) is the first; field 22 is the 20th.
  for (int field = 3; field < 22; ++field) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {Lookup::kUnknown, 0};
    text.remove_prefix(start);
    const std::size_t end = text.find(' ');
    if (end == std::string_view::npos) return {Lookup::kUnknown, 0};
    text.remove_prefix(end);
  }
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  unsigned long long ticks = 0;
  const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), ticks);
  if (ec != std::errc()) return {Lookup::kUnknown, 0};
  return {Lookup::kRunning, ticks};
}

std::uint32_t Fnv1a(std::string_view text, std::uint32_t hash = 2166136261u) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Who this process is, as its temporaries' names say it.
struct Writer {
  bool known = false;
  char tag[kTagLength + 1] = "00000000";
  long pid = 0;
  unsigned long long start = 0;
  time_t boot_time = 0;  // seconds since the epoch
};

Writer Identify() {
  Writer self;
  self.pid = static_cast<long>(::getpid());
  const std::optional<std::string> boot_id = ReadSmallFile("/proc/sys/kernel/random/boot_id");
  char ns[128];
  const ssize_t ns_length = ::readlink("/proc/self/ns/pid", ns, sizeof ns);
  const StartTime start = ProcessStartTime(self.pid);
  if (!boot_id || boot_id->empty() || ns_length <= 0 || start.lookup != Lookup::kRunning) {
    return self;
  }
  const std::uint32_t hash =
      Fnv1a(std::string_view(ns, static_cast<std::size_t>(ns_length)), Fnv1a(*boot_id));
  std::snprintf(self.tag, sizeof self.tag, "%08x", static_cast<unsigned>(hash));
  self.start = start.ticks;
  if (const std::optional<std::string> stat = ReadSmallFile("/proc/stat")) {
    const std::size_t at = stat->find("\nbtime ");
    if (at != std::string::npos) {
      long long btime = 0;
      const char* begin = stat->data() + at + 7;
      std::from_chars(begin, stat->data() + stat->size(), btime);
      self.boot_time = static_cast<time_t>(btime);
    }
  }
  self.known = true;
  return self;
}

// The writer of this process, looked up once and again after a fork. It is
// published whole, so readers need no lock; a copy replaced after a fork is
// kept (a few bytes per fork).
std::mutex g_identify_mutex;
std::atomic<const Writer*> g_self{nullptr};

const Writer& Self() {
  const long pid = static_cast<long>(::getpid());
  const Writer* self = g_self.load(std::memory_order_acquire);
  if (self != nullptr && self->pid == pid) return *self;
  std::lock_guard lock(g_identify_mutex);
  self = g_self.load(std::memory_order_acquire);
  if (self == nullptr || self->pid != pid) {
    self = new Writer(Identify());
    g_self.store(self, std::memory_order_release);
  }
  return *self;
}

struct Parsed {
  std::string_view tag;
  long pid;
  unsigned long long start;
};

// ".NAME.vaq-TAG-PID-START-XXXXXX"; nothing for any other name.
std::optional<Parsed> Parse(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const std::size_t at = name.rfind(kMarker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + kMarker.size());
  Parsed parsed{};
  if (rest.size() < kTagLength + 1) return std::nullopt;
  parsed.tag = rest.substr(0, kTagLength);
  for (const char c : parsed.tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  rest.remove_prefix(kTagLength);
  auto number = [&rest](auto& value) {
    if (rest.empty() || rest.front() != '-') return false;
    rest.remove_prefix(1);
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data()) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
  };
  if (!number(parsed.pid) || !number(parsed.start)) return std::nullopt;
  if (rest.size() != kRandomLength + 1 || rest.front() != '-') return std::nullopt;
  if (parsed.pid <= 0) return std::nullopt;
  return parsed;
}

// kEnded only when the writer surely no longer runs.
Lookup WriterState(const Parsed& parsed, const Writer& self) {
  if (!self.known || parsed.tag != std::string_view(self.tag)) return Lookup::kUnknown;
  if (parsed.pid == self.pid) return parsed.start == self.start ? Lookup::kRunning : Lookup::kEnded;
  const StartTime now = ProcessStartTime(parsed.pid);
  if (now.lookup == Lookup::kRunning) {
    return now.ticks == parsed.start ? Lookup::kRunning : Lookup::kEnded;
  }
  return now.lookup;
}

// The folders swept so far, by identity: a folder made anew (a new inode)
// is swept again.
std::mutex g_swept_mutex;
std::set<std::pair<dev_t, ino_t>> g_swept;

}  // namespace

std::string TemporaryNamePrefix(std::string_view final_name, std::size_t name_max) {
  const Writer& self = Self();
  char suffix[96];
  std::snprintf(suffix, sizeof suffix, "%.*s%s-%ld-%llu-", static_cast<int>(kMarker.size()),
                kMarker.data(), self.tag, self.pid, self.start);
  const std::string_view tail(suffix);
  if (1 + tail.size() + kRandomLength > name_max) return ".vaq";  // a tiny name limit
  std::size_t room = name_max - 1 - tail.size() - kRandomLength;
  std::string_view stem = final_name.substr(0, std::min(room, final_name.size()));
  // Never end the shortened stem in the middle of a UTF-8 character.
  if (stem.size() < final_name.size()) {
    while (!stem.empty() && (static_cast<unsigned char>(final_name[stem.size()]) & 0xC0) == 0x80) {
      stem.remove_suffix(1);
    }
  }
  std::string prefix = ".";
  prefix += stem;
  prefix += tail;
  return prefix;
}

bool WriterHasEnded(std::string_view temporary_name) {
  const std::optional<Parsed> parsed = Parse(temporary_name);
  if (!parsed) return false;
  return WriterState(*parsed, Self()) == Lookup::kEnded;
}

void SweepDeadTemporaries(int folder_fd) {
  struct stat folder;
  if (::fstat(folder_fd, &folder) != 0) return;
  {
    std::lock_guard lock(g_swept_mutex);
    if (!g_swept.emplace(folder.st_dev, folder.st_ino).second) return;
  }
  const Writer& self = Self();
  const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return;
  }
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    const std::optional<Parsed> parsed = Parse(name);
    if (!parsed) continue;
    struct stat info;
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    const Lookup state = WriterState(*parsed, self);
    bool dead = state == Lookup::kEnded;
    if (state == Lookup::kUnknown && parsed->tag != std::string_view(self.tag)) {
      // Another boot, machine or namespace: its writer cannot be looked up.
      const time_t changed = info.st_mtim.tv_sec;
      dead = now - changed > kForeignQuietSeconds ||
             (self.known && self.boot_time > 0 && changed < self.boot_time);
    }
    if (dead) ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace vaq
