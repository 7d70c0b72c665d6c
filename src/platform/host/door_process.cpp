#include "platform/host/door_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <map>
#include <memory>
#include <string>

#include "platform/host/terminal/cp437.h"
#include "platform/host/lines/line_wiring.h"
#include "platform/host/terminal/screen_mode.h"
#include "platform/host/signals.h"
#include "platform/host/terminal/terminal.h"
#include "platform/pc/machine.h"
#include "platform/pc/settings.h"
#include "platform/pc/pc_board.h"
#include "platform/program.h"

extern char** environ;

namespace host {
namespace {

std::map<std::string, std::string> ProcessEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));  // the first one wins, as getenv
  }
  return env;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void ReportSettingError(const std::string& error) { WriteAll(STDERR_FILENO, error + "\n"); }

// The terminal shows CP437 glyphs as Unicode, which needs a UTF-8 character type.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

// Handlers in place for the run, and the previous ones back afterwards.
struct SignalsInstalled {
  SignalsInstalled() { ok = InstallSignals(); }
  ~SignalsInstalled() { RestoreSignals(); }
  bool ok;
};

// Keeps a host source registered for the run only.
struct SourceRegistration {
  SourceRegistration(platform::Machine& m, platform::HostSource* s) : machine(m), source(s) {
    machine.AddHostSource(source);
  }
  ~SourceRegistration() { machine.RemoveHostSource(source); }
  platform::Machine& machine;
  platform::HostSource* source;
};

// With the caller on standard input and output, the sysop's screen is the
// controlling terminal, when there is one and it is not the caller's line.
int OpenSysopTty() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat tty {}, in {}, out {};
  fstat(fd, &tty);
  auto same = [&](int other, struct stat& st) {
    return fstat(other, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == tty.st_rdev;
  };
  if (same(STDIN_FILENO, in) || same(STDOUT_FILENO, out)) {
    close(fd);
    return -1;
  }
  return fd;
}

// SIGTERM, SIGHUP, and the sysop's Ctrl-C, which would otherwise wait in the
// signal pipe and break the visit of the caller who comes next.
bool StopRequested() { return FirstEndSignal() != 0; }

}  // namespace

int RunDoorProcess(int argc, char** argv, void (*program)()) {
  platform::MachineConfig config;
  for (int i = 1; i < argc; ++i) config.args.emplace_back(argv[i] ? argv[i] : "");
  config.env = ProcessEnvironment();

  std::string error;
  if (!platform::ConfigFromEnvironment(config.env, config, error)) {
    ReportSettingError(error);
    return 2;
  }
  // The caller's lines: declared before the machine, so they outlive the UARTs
  // wired to them.
  HostLines lines;
  if (!lines.Parse(config.env, error) || !lines.CheckInherited(error)) {
    ReportSettingError(error);
    return 2;
  }
  ScreenMode mode;
  bool useTerminal = false;
  int terminalIn = STDIN_FILENO, terminalOut = STDOUT_FILENO;
  int sysopTty = -1;
  const bool callerOnStdio = CallerLineIsStdio(config.env);
  if (!ScreenModeFromEnvironment(config.env, mode, error)) {
    ReportSettingError(error);
    return 2;
  }
  if (callerOnStdio && mode != ScreenMode::None && (sysopTty = OpenSysopTty()) >= 0) {
    useTerminal = true;
    terminalIn = terminalOut = sysopTty;
  } else if (!ChooseTerminal(mode, isatty(STDIN_FILENO) && isatty(STDOUT_FILENO), callerOnStdio,
                             useTerminal, error)) {
    ReportSettingError(error);
    return 2;
  }

  const double rate = config.clockRate;
  platform::Machine machine(std::move(config), platform::MakeHostClock(rate));
  platform::MachineScope scope(machine);
  platform::InstallBoard(machine);

  // Before the terminal starts: ncurses puts handlers of its own only where none are.
  SignalsInstalled signals;
  SignalSource signalSource;
  std::unique_ptr<SourceRegistration> signalRegistration;
  if (signals.ok) signalRegistration = std::make_unique<SourceRegistration>(machine, &signalSource);
  // A caller on our own terminal hanging up is a carrier drop, seen on the line
  // itself, not the end of the door.
  if (callerOnStdio) signal(SIGHUP, SIG_IGN);

  if (!lines.Wire(machine, error, &StopRequested)) {
    ReportSettingError(error);
    lines.Unwire(machine);
    if (sysopTty >= 0) close(sysopTty);
    // Stopped while waiting for a caller: the status that signal gives a
    // running door (Ctrl-C the break's 255), not that of a bad setting.
    const int signo = FirstEndSignal();
    return signo == SIGINT ? 255 : signo != 0 ? 128 + signo : 2;
  }

  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<SourceRegistration> terminalRegistration;
  if (useTerminal) {
    UseUtf8Locale();
    terminal = std::make_unique<Terminal>(machine, terminalIn, terminalOut);
    if (terminal->Open(error)) {
      terminalRegistration = std::make_unique<SourceRegistration>(machine, terminal.get());
    } else if (mode == ScreenMode::Tty) {
      ReportSettingError(error);
      lines.Unwire(machine);
      if (sysopTty >= 0) close(sysopTty);
      return 2;
    } else {
      ReportSettingError(error + "; running without the screen");  // auto: carry on headless
      terminal.reset();
    }
  }
  if (!terminal) {
    machine.fatalLineSink = [](const std::string& line) {
      WriteAll(STDERR_FILENO, Cp437ToUtf8(line) + "\n");
    };
  }

  const int code = platform::RunProgram(program);

  terminalRegistration.reset();
  if (terminal) terminal->Close();
  lines.Unwire(machine);
  if (sysopTty >= 0) close(sysopTty);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace host
