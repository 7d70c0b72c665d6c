// The Linux side around a running machine: the sysop's screen, the signal
// handlers, the caller's lines wired in and the terminal. Everything it sets up
// is undone by its destructor, in the reverse order, before the machine goes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/lines/line_wiring.h"
#include "platform/host/base/signals.h"
#include "platform/host/terminal/screen_mode.h"
#include "platform/host/terminal/terminal.h"
#include "platform/pc/machine.h"

namespace host {

// Where the sysop's screen goes, decided before the machine is built.
class SysopScreen {
 public:
  SysopScreen() = default;
  ~SysopScreen();
  SysopScreen(const SysopScreen&) = delete;
  SysopScreen& operator=(const SysopScreen&) = delete;

  // From VORLITH_SCREEN and the descriptors at hand: with the caller on standard
  // input and output, the controlling terminal when it is none of
  // `callerTerminals` (the devices of the caller's lines). False with `error`
  // when the mode cannot be had.
  bool Choose(ScreenMode mode, bool callerOnStdio, const std::vector<dev_t>& callerTerminals,
              std::string& error);

  ScreenMode mode = ScreenMode::Auto;
  bool useTerminal = false;
  int inFd = 0, outFd = 1;

 private:
  int ownTty_ = -1;  // the controlling terminal opened for the sysop
};

// Keeps a host source registered with the machine while it lives.
class SourceRegistration {
 public:
  SourceRegistration(platform::Machine& machine, platform::HostSource* source);
  ~SourceRegistration();
  SourceRegistration(const SourceRegistration&) = delete;
  SourceRegistration& operator=(const SourceRegistration&) = delete;

 private:
  platform::Machine& machine_;
  platform::HostSource* source_;
};

class HostAttachment {
 public:
  // Installs the signal handlers (before the terminal starts: ncurses puts
  // handlers of its own only where none are).
  HostAttachment(platform::Machine& machine, HostLines& lines);
  ~HostAttachment();
  HostAttachment(const HostAttachment&) = delete;
  HostAttachment& operator=(const HostAttachment&) = delete;

  // Wires the lines (waiting for a tcp-listen caller) and opens the sysop's
  // terminal. Reports what went wrong on standard error; false with the exit
  // status in `status` when the door cannot run.
  bool Attach(const SysopScreen& screen, int& status);

 private:
  bool WireLines(int& status);
  bool OpenTerminal(const SysopScreen& screen, int& status);

  platform::Machine& machine_;
  HostLines& lines_;
  bool signalsInstalled_;
  SignalSource signalSource_;
  std::optional<SourceRegistration> signalRegistration_;
  bool linesWired_ = false;  // Unwire is due, even after a failed Wire
  std::unique_ptr<Terminal> terminal_;
  std::optional<SourceRegistration> terminalRegistration_;
};

// A one-line message on standard error.
void ReportError(const std::string& error);

}  // namespace host
