#include "platform/host/base/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iterator>

#include "platform/dosfile.h"
#include "platform/pc/machine.h"
#include "platform/program.h"

namespace host {
namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_endSignals = 0;  // SIGTERM and SIGHUP seen so far
volatile sig_atomic_t g_firstEndSignal = 0;
int64_t g_firstEndMillis = 0;  // when the first SIGTERM or SIGHUP came (monotonic)
constexpr int64_t kRepeatedSignalMillis = 1000;
bool g_halting = false;                  // the end is under way; later signals change nothing

volatile sig_atomic_t g_restoreArmed = 0;
int g_restoreModesFd = -1;
int g_restoreOutFd = -1;
termios g_restoreTermios{};

// Callers' ttys in raw mode, one per line at most.
struct CallerTty {
  volatile sig_atomic_t armed;
  int fd;
  termios saved;
};
CallerTty g_callerTtys[8];

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Job control: the door stops in ordinary code, the terminals given back
// first (a shell's prompt on a raw terminal is unusable), and sets them up
// again when continued.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The other signals whose default action ends the process (the real-time ones
// too, below). Sent by a BBS or an administrator, they end the door as they
// would, but not before the terminal is put back.
constexpr int kOtherEndingSignals[] = {SIGQUIT, SIGTRAP,   SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT,
                                       SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

struct SavedAction {
  int signo;
  struct sigaction action;
};
SavedAction g_saved[NSIG];  // each signal at most once
int g_savedCount = 0;
bool g_installed = false;

// Async-signal-safe: only tcsetattr and write.
void RestoreTerminalFromHandler() {
  for (CallerTty& t : g_callerTtys) {
    if (!t.armed) continue;
    t.armed = 0;
    tcsetattr(t.fd, TCSANOW, &t.saved);
  }
  if (!g_restoreArmed) return;
  g_restoreArmed = 0;
  tcsetattr(g_restoreModesFd, TCSANOW, &g_restoreTermios);
  ssize_t ignored = write(g_restoreOutFd, kTerminalResetSequence, sizeof kTerminalResetSequence - 1);
  (void)ignored;
}

void DieWithDefault(int signo) {
  RestoreTerminalFromHandler();
  platform::RemoveUnfinishedTemps();  // the old files stay, without litter beside them
  signal(signo, SIG_DFL);
  raise(signo);  // delivered at once: the handler runs with SA_NODEFER
}

// Async-signal-safe: clock_gettime only.
int64_t MonotonicMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void OnEndSignal(int signo) {
  const int saved = errno;
  if (g_firstEndSignal == 0) g_firstEndSignal = signo;
  if (signo != SIGINT) {
    const int64_t now = MonotonicMillis();
    if (g_endSignals == 0) g_firstEndMillis = now;
    g_endSignals = g_endSignals + 1;
    // The first one did not end the door (it is not waiting anywhere): do not
    // leave the BBS with a door it cannot stop. One that comes right after
    // the first is the same word twice (a BBS's signal to the process group
    // reaches the door and the bridge, which passes its own copy on).
    if (g_endSignals > 1 && now - g_firstEndMillis >= kRepeatedSignalMillis) DieWithDefault(signo);
  }
  const unsigned char b = static_cast<unsigned char>(signo);
  ssize_t ignored = write(g_pipe[1], &b, 1);  // a full pipe already holds a wake-up
  (void)ignored;
  errno = saved;
}

void OnCrashSignal(int signo) { DieWithDefault(signo); }

void OnStopSignal(int signo) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(signo);
  ssize_t ignored = write(g_pipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

bool IsStopSignal(int signo) {
  for (int s : kStopSignals)
    if (s == signo) return true;
  return false;
}

// Blocks SIGTTOU while it lives: a door in the background may still give its
// terminals back and set them up again (neither would be allowed otherwise).
class TtouHeld {
 public:
  TtouHeld() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old_);
  }
  ~TtouHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// The program's end is under way (the BBS's SIGHUP after a visit that ended
// normally is no hang-up).
bool Ending() { return platform::HaveMachine() && platform::ProgramEnding(); }

void Install(int signo, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;  // no SA_RESTART: poll() returns at once with EINTR
  SavedAction& slot = g_saved[g_savedCount++];
  slot.signo = signo;
  sigaction(signo, &sa, &slot.action);
}

// Only where the signal would end the door: one the door was started with
// ignored, or that a debugger or profiler has taken, stays as it is.
void InstallIfDefault(int signo, void (*handler)(int) = OnCrashSignal,
                      int flags = SA_RESETHAND | SA_NODEFER) {
  struct sigaction current {};
  if (sigaction(signo, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  Install(signo, handler, flags);
}

}  // namespace

int SignalSource::PollFd() const { return g_pipe[0]; }

bool StopSignalPending() {
  if (g_endSignals > 0) return true;
  sigset_t pending;
  return sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGHUP) == 1);
}

int FirstEndSignal() { return g_firstEndSignal; }

void SignalSource::OnPoll(short revents) {
  if (!(revents & POLLIN) || g_pipe[0] < 0) return;
  unsigned char buf[16];
  ssize_t n = read(g_pipe[0], buf, sizeof buf);
  int endWith = 0;
  for (ssize_t i = 0; i < n; ++i) {
    const int signo = buf[i];
    if (signo == SIGINT) {
      if (platform::HaveMachine()) platform::TheMachine().program.breakRequested = true;
    } else if (IsStopSignal(signo)) {
      StopHere(signo);
    } else if (signo == SIGHUP && !Ending() && onHangup && onHangup()) {
      // the caller's carrier is gone: the door ends the visit itself
    } else if (endWith == 0) {
      endWith = signo;
    }
  }
  if (endWith != 0 && !g_halting && !Ending()) {
    g_halting = true;
    platform::Halt(128 + endWith);
  }
}

void SignalSource::StopHere(int signo) {
  termios raw[std::size(g_callerTtys)];
  bool given[std::size(g_callerTtys)] = {};
  {
    TtouHeld held;
    if (onStop) onStop();
    for (size_t i = 0; i < std::size(g_callerTtys); ++i) {
      const CallerTty& t = g_callerTtys[i];
      given[i] = t.armed && tcgetattr(t.fd, &raw[i]) == 0 && tcsetattr(t.fd, TCSANOW, &t.saved) == 0;
    }
  }
  struct sigaction ours {};
  sigaction(signo, nullptr, &ours);
  signal(signo, SIG_DFL);
  // Stopped here until a SIGCONT; at once back in a process group no shell
  // could continue, where the kernel drops the signal.
  raise(signo);
  sigaction(signo, &ours, nullptr);
  TtouHeld held;
  for (size_t i = 0; i < std::size(g_callerTtys); ++i)
    if (given[i]) tcsetattr(g_callerTtys[i].fd, TCSANOW, &raw[i]);
  if (onContinue) onContinue();
}

bool InstallSignals() {
  if (g_installed) RestoreSignals();
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  g_endSignals = 0;
  g_firstEndSignal = 0;
  g_halting = false;
  g_savedCount = 0;
  for (int s : kEndSignals) Install(s, OnEndSignal, 0);
  for (int s : kCrashSignals) Install(s, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
  for (int s : kOtherEndingSignals) InstallIfDefault(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) InstallIfDefault(s);
  for (int s : kStopSignals) InstallIfDefault(s, OnStopSignal, 0);
  Install(SIGPIPE, SIG_IGN, 0);
  // A write past the file size limit fails with EFBIG, the I/O error it is,
  // instead of killing the door without a word.
  Install(SIGXFSZ, SIG_IGN, 0);
  g_installed = true;
  return true;
}

void RestoreSignals() {
  if (!g_installed) return;
  for (int i = g_savedCount - 1; i >= 0; --i) sigaction(g_saved[i].signo, &g_saved[i].action, nullptr);
  g_savedCount = 0;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_endSignals = 0;
  g_firstEndSignal = 0;
  g_installed = false;
}

void HoldEndSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : kEndSignals) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

void ArmTerminalRestore(int modesFd, int outFd, const termios& saved) {
  g_restoreArmed = 0;
  g_restoreModesFd = modesFd;
  g_restoreOutFd = outFd;
  g_restoreTermios = saved;
  g_restoreArmed = 1;
}

void DisarmTerminalRestore() { g_restoreArmed = 0; }

void ArmCallerTtyRestore(int fd, const termios& saved) {
  DisarmCallerTtyRestore(fd);
  for (CallerTty& t : g_callerTtys) {
    if (t.armed) continue;
    t.fd = fd;
    t.saved = saved;
    t.armed = 1;
    return;
  }
}

void DisarmCallerTtyRestore(int fd) {
  for (CallerTty& t : g_callerTtys) {
    if (t.armed && t.fd == fd) t.armed = 0;
  }
}

}  // namespace host
