// Wires the COM ports that VORLITH_COM1 .. VORLITH_COM8 name to their host lines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/host/settings/line_settings.h"
#include "platform/pc/uart_model.h"

namespace host {

// The host lines of one door run. Destroy after the machine they are wired into.
class HostLines {
 public:
  explicit HostLines(std::vector<ComLine> lines);
  ~HostLines();
  HostLines(const HostLines&) = delete;
  HostLines& operator=(const HostLines&) = delete;

  // Every fd:N line names a socket or terminal open now. Run before the door opens any
  // descriptor of its own, which could otherwise take the number of a closed one.
  bool CheckInherited(std::string& error) const;
  // Opens the lines (waiting for a tcp-listen caller) and wires them into the
  // machine. False with `error` when a line cannot be opened.
  bool Wire(platform::Machine& machine, std::string& error, bool (*interrupted)() = nullptr);
  // Detaches the lines from the machine before it goes.
  void Unwire(platform::Machine& machine);
  // Every caller has gone (the BBS said so with SIGHUP): each line's carrier
  // falls as on a hang-up. False when no line is wired.
  bool LoseCarrier();

 private:
  // An fd:N line's descriptor is open and a socket or a terminal; else false
  // with `error` naming the variable.
  static bool InheritedOpen(const ComLine& plan, std::string& error);
  std::vector<ComLine> planned_;
  std::vector<std::unique_ptr<platform::LineSide>> lines_;
  std::vector<platform::HostSource*> sources_;
  std::vector<std::function<void()>> carrierLoss_;
};

}  // namespace host
