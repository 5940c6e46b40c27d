#include "services/terminal/terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "services/files/file_writes.h"

namespace vaq::terminal_restore {
namespace {

// Every field is written before `armed` is set and read only after it.
constexpr std::size_t kSmall = 512;
constexpr std::size_t kScreenCapacity = 128 * 1024;  // 2000 cells of glyph and SGR

int g_fd = -1;
termios g_modes{};
termios g_raw{};
char g_enter[kSmall];
std::size_t g_enter_size = 0;
char g_leave[kSmall];
std::size_t g_leave_size = 0;
char g_finish[kSmall];
std::size_t g_finish_size = 0;
char g_screens[2][kScreenCapacity];
std::atomic<std::size_t> g_screen_size[2] = {0, 0};
std::atomic<int> g_current{0};
std::atomic<bool> g_armed{false};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

std::size_t CopyCut(char* to, std::size_t capacity, std::string_view from) {
  const std::size_t n = std::min(capacity, from.size());
  if (n > 0) std::memcpy(to, from.data(), n);  // an empty view may hold no pointer
  return n;
}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                 SIGABRT, SIGBUS, SIGFPE,  SIGILL};
struct sigaction g_previous[NSIG];
bool g_installed = false;
std::terminate_handler g_previous_terminate = nullptr;

void (*g_cleanup)() = nullptr;

void OnFatalSignal(int sig) {
  const int saved_errno = errno;
  RestoreNow();
  if (g_cleanup != nullptr) g_cleanup();
  // Back to what was there before (normally the default action), and let the
  // signal take its course once this handler returns.
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
  errno = saved_errno;
}

void OnTerminate() {
  RestoreNow();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void RestoreAtExit() { RestoreNow(); }

int g_resize_pipe[2] = {-1, -1};
std::atomic<bool> g_resized{false};

void WakeForRepaint() {
  g_resized.store(true);
  const char byte = 'w';
  // A full pipe already holds a wake-up; the flag carries the news.
  [[maybe_unused]] ssize_t n = write(g_resize_pipe[1], &byte, 1);
}

void OnResize(int) {
  const int saved_errno = errno;
  WakeForRepaint();
  errno = saved_errno;
}

// Stopped from outside: give the terminal back while the shell has it.
void OnStop(int) {
  const int saved_errno = errno;
  if (g_armed.load()) {
    tcsetattr(g_fd, TCSANOW, &g_modes);
    WriteFull(g_fd, g_leave, g_leave_size);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &action, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = saved_errno;
}

// Continued: take the terminal over again and repaint everything.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_armed.load()) {
    tcsetattr(g_fd, TCSANOW, &g_raw);
    WriteFull(g_fd, g_enter, g_enter_size);
    WakeForRepaint();
  }
  errno = saved_errno;
}

}  // namespace

void Arm(int fd, const termios& modes, const termios& raw, std::string_view enter,
         std::string_view leave, std::string_view finish) {
  g_armed.store(false);
  g_fd = fd;
  g_modes = modes;
  g_raw = raw;
  g_enter_size = CopyCut(g_enter, kSmall, enter);
  g_leave_size = CopyCut(g_leave, kSmall, leave);
  g_finish_size = CopyCut(g_finish, kSmall, finish);
  g_screen_size[0].store(0);
  g_screen_size[1].store(0);
  g_armed.store(true);
}

void SetLastScreen(std::string_view dump) {
  const int next = 1 - g_current.load();
  g_screen_size[next].store(CopyCut(g_screens[next], kScreenCapacity, dump));
  g_current.store(next);
}

void Disarm() { g_armed.store(false); }

bool Armed() { return g_armed.load(); }

void SetFatalSignalCleanup(void (*cleanup)()) { g_cleanup = cleanup; }

void RestoreNow() {
  if (!g_armed.exchange(false)) return;
  // Modes first: output must not wait behind a stopped terminal (IXON).
  tcsetattr(g_fd, TCSANOW, &g_modes);
  WriteFull(g_fd, g_leave, g_leave_size);
  const int current = g_current.load();
  WriteFull(g_fd, g_screens[current], g_screen_size[current].load());
  WriteFull(g_fd, g_finish, g_finish_size);
}

void InstallSignalHandlers() {
  if (g_installed) return;
  g_installed = true;
  // A crash from a stack overflow needs a stack of its own to run on.
  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (int sig : kFatalSignals) {
    sigaction(sig, nullptr, &g_previous[sig]);
    if (g_previous[sig].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(sig, &action, nullptr);
  }
  g_previous_terminate = std::set_terminate(OnTerminate);
  std::atexit(RestoreAtExit);
}

int InstallResizeHandler() {
  if (g_resize_pipe[0] >= 0) return g_resize_pipe[0];
  if (pipe2(g_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  struct sigaction previous {};
  sigaction(SIGTSTP, nullptr, &previous);
  if (previous.sa_handler == SIG_DFL) {  // left alone where job control is off
    action.sa_handler = OnStop;
    sigaction(SIGTSTP, &action, nullptr);
  }
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
  return g_resize_pipe[0];
}

bool ResizePending() { return g_resized.load(); }

bool TakeResize() {
  // The handler sets the flag before it writes the pipe, so an unset flag
  // means an empty pipe: polling loops skip the read.
  if (!g_resized.load()) return false;
  // Drain first: a signal in between leaves the flag set for the next call.
  char buffer[64];
  while (g_resize_pipe[0] >= 0 && read(g_resize_pipe[0], buffer, sizeof buffer) > 0) {
  }
  return g_resized.exchange(false);
}

}  // namespace vaq::terminal_restore
