// The door's signals. SIGTERM and SIGHUP end the door through the program's
// normal exit chain: the handler only writes to a pipe, and the pipe is a host
// source, so the idle wait wakes and the end happens in ordinary code. SIGHUP
// with a caller on a line is that caller's carrier lost: the door ends the
// visit as it does on any hang-up. Once the program's end is under way, no
// signal changes its exit code. A crash
// signal, and every other signal whose default action ends the process, puts
// the terminal back, removes the temporary files of rewrites under way and then
// takes its default action. SIGPIPE and SIGXFSZ are ignored: their writes fail
// with an error the door reports.
#pragma once

#include <termios.h>

#include <functional>

#include "platform/pc/host_source.h"

namespace host {

// The pipe end that the handlers write to, watched by the idle wait.
class SignalSource : public platform::HostSource {
 public:
  int PollFd() const override;
  // SIGTERM or SIGHUP: Halt(128 + signal), once; SIGINT: the Ctrl-Break request.
  // A SIGHUP that `onHangup` takes (true: there was a caller's line to drop)
  // ends nothing here.
  void OnPoll(short revents) override;

  std::function<bool()> onHangup;
  // SIGTSTP, SIGTTIN and SIGTTOU stop the door here: `onStop` gives the
  // sysop's screen back first (the callers' terminals are put back here),
  // `onContinue` sets it up again once a SIGCONT has come.
  std::function<void()> onStop;
  std::function<void()> onContinue;

 private:
  void StopHere(int signo);
};

// A SIGTERM or SIGHUP has come, or is held back (for waits outside the
// program, such as for a caller).
bool StopSignalPending();
// The first SIGTERM, SIGHUP or SIGINT since InstallSignals, or 0: what ended a
// wait outside the program (a Ctrl-C there is the break a running door obeys).
int FirstEndSignal();

// Installs the handlers and ignores SIGPIPE; the previous dispositions are kept
// for RestoreSignals. False (with errno set) when the pipe cannot be made.
bool InstallSignals();
// Puts back what InstallSignals found and closes the pipe.
void RestoreSignals();

// Holds SIGTERM, SIGHUP and SIGINT back (blocked) from now on, so that one
// coming after the program's end cannot change how the process ends; a caller
// that runs on afterwards puts its own signal mask back.
void HoldEndSignals();

// From now on a crash signal (or a SIGTERM or SIGHUP a second or more after
// a first that did not end the door) sets `saved` back on the terminal at
// `modesFd` and writes the reset sequence to `outFd` before the default action.
void ArmTerminalRestore(int modesFd, int outFd, const termios& saved);
void DisarmTerminalRestore();

// The same for a caller's tty that a line runs raw: a crash signal (or such a
// later SIGTERM or SIGHUP) sets `saved` back on `fd` before the default action.
void ArmCallerTtyRestore(int fd, const termios& saved);
void DisarmCallerTtyRestore(int fd);

// The escape sequence that leaves a full-screen program's modes behind: plain
// attributes, the cursor shown, the normal screen.
inline constexpr char kTerminalResetSequence[] = "\033[0m\033[?25h\033[?1049l";

}  // namespace host
