// The host side of one door run, set up step by step and undone in one place.
#include "platform/host/host_attachment.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "charset/cp437.h"
#include "platform/host/base/write_all.h"

namespace host {
namespace {

// The exit status of a door stopped before it ran: a bad setting, or a line or
// terminal that cannot be had.
constexpr int kNotStarted = 2;

// The terminal an open /dev/tty stands for: fstat gives /dev/tty's own device
// (5,0) whatever the terminal, so the kernel is asked which one it is.
bool ControllingTerminal(int ttyFd, dev_t& device) {
  unsigned int encoded = 0;
  if (ioctl(ttyFd, TIOCGDEV, &encoded) != 0) return false;
  device = makedev(major(encoded), minor(encoded));
  return true;
}

// `fd` is this process's controlling terminal.
bool IsControllingTerminal(int fd) {
  const pid_t session = tcgetsid(fd);
  return session >= 0 && session == getsid(0);
}

// With the caller on standard input and output, the sysop's screen is the
// controlling terminal, when there is one and it is none of the caller's
// lines: a BBS that runs its doors on a pseudo-terminal makes that terminal
// the door's controlling one, and the caller must never get the sysop's screen.
int OpenSysopTty(const std::vector<dev_t>& callerTerminals) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  dev_t device = 0;
  const bool callers =
      !ControllingTerminal(fd, device) ||  // not known to be another: taken as the caller's
      std::find(callerTerminals.begin(), callerTerminals.end(), device) != callerTerminals.end() ||
      IsControllingTerminal(STDIN_FILENO) || IsControllingTerminal(STDOUT_FILENO);
  if (callers) {
    close(fd);
    return -1;
  }
  return fd;
}

// This process is in the foreground process group of the terminal at `fd`.
bool InForegroundOf(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground >= 0 && foreground == getpgrp();
}

// The terminal shows CP437 glyphs as Unicode, which needs a UTF-8 character type.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

// SIGTERM, SIGHUP, and the sysop's Ctrl-C, which would otherwise wait in the
// signal pipe and break the visit of the caller who comes next.
bool StopRequested() { return FirstEndSignal() != 0; }

}  // namespace

void ReportError(const std::string& error) { WriteAll(STDERR_FILENO, error + "\n"); }

SysopScreen::~SysopScreen() {
  if (ownTty_ >= 0) close(ownTty_);
}

bool SysopScreen::Choose(ScreenMode screenMode, bool callerOnStdio,
                         const std::vector<dev_t>& callerTerminals, std::string& error) {
  mode = screenMode;
  TerminalAtHand terminal;
  int fd = STDIN_FILENO;
  if (callerOnStdio && mode != ScreenMode::None && (ownTty_ = OpenSysopTty(callerTerminals)) >= 0) {
    fd = ownTty_;
    terminal.isTty = true;
  } else {
    terminal.isTty = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    terminal.callerOnIt = callerOnStdio;
  }
  terminal.inForeground = terminal.isTty && InForegroundOf(fd);
  if (!ChooseTerminal(mode, terminal, useTerminal, error)) return false;
  if (terminal.isTty && !terminal.inForeground) {
    // Nothing of the door's may stop it now: a message on that terminal with
    // TOSTOP set, or a mode change, would raise SIGTTOU.
    signal(SIGTTOU, SIG_IGN);
  }
  if (ownTty_ >= 0 && useTerminal) {
    inFd = outFd = ownTty_;
  } else if (ownTty_ >= 0) {
    close(ownTty_);
    ownTty_ = -1;
  }
  return true;
}

SourceRegistration::SourceRegistration(platform::Machine& machine, platform::HostSource* source)
    : machine_(machine), source_(source) {
  machine_.AddHostSource(source_);
}

SourceRegistration::~SourceRegistration() { machine_.RemoveHostSource(source_); }

HostAttachment::HostAttachment(platform::Machine& machine, HostLines& lines)
    : machine_(machine), lines_(lines) {
  signalsInstalled_ = InstallSignals();
  if (signalsInstalled_) signalRegistration_.emplace(machine_, &signalSource_);
  // The BBS's SIGHUP (or the kernel's, when the caller's terminal hangs up) is
  // the caller's carrier lost, on whatever line they are.
  signalSource_.onHangup = [this] { return linesWired_ && lines_.LoseCarrier(); };
}

HostAttachment::~HostAttachment() {
  signalSource_.onStop = signalSource_.onContinue = nullptr;
  terminalRegistration_.reset();
  terminal_.reset();  // gives the terminal back
  if (linesWired_) lines_.Unwire(machine_);
  signalRegistration_.reset();
  // The visit is over: a BBS's SIGHUP or SIGTERM from now on (as one sends
  // when a door has closed its line) must not turn into the door's exit code.
  HoldEndSignals();
  RestoreSignals();
}

bool HostAttachment::Attach(const SysopScreen& screen, int& status) {
  if (!WireLines(status) || !OpenTerminal(screen, status)) return false;
  if (!terminal_) {
    machine_.program.fatalLineSink = [](const std::string& line) {
      WriteAll(STDERR_FILENO, charset::Cp437ToUtf8(line) + "\n");
    };
    // Or the door would wait for its idle limit in silence.
    machine_.program.onLocalKeysOnly = [] {
      ReportError("vorlith: the node is local (LocalOnly=1) and there is no sysop's screen: "
                  "nobody can type; the visit ends at its idle limit");
    };
  }
  return true;
}

bool HostAttachment::WireLines(int& status) {
  std::string error;
  linesWired_ = true;
  if (lines_.Wire(machine_, error, &StopRequested)) return true;
  ReportError(error);
  // Stopped while waiting for a caller: the status that signal gives a running
  // door (Ctrl-C the break's 255), not that of a bad setting.
  const int signo = FirstEndSignal();
  status = signo == SIGINT ? 255 : signo != 0 ? 128 + signo : kNotStarted;
  return false;
}

bool HostAttachment::OpenTerminal(const SysopScreen& screen, int& status) {
  if (!screen.useTerminal) return true;
  UseUtf8Locale();
  terminal_ = std::make_unique<Terminal>(machine_, screen.inFd, screen.outFd);
  std::string error;
  if (terminal_->Open(error)) {
    terminalRegistration_.emplace(machine_, terminal_.get());
    signalSource_.onStop = [this] { terminal_->Suspend(); };
    signalSource_.onContinue = [this] { terminal_->Resume(); };
    return true;
  }
  terminal_.reset();
  if (screen.mode == ScreenMode::Tty) {
    ReportError(error);
    status = kNotStarted;
    return false;
  }
  ReportError(error + "; running without the screen");  // auto: carry on headless
  return true;
}

}  // namespace host
