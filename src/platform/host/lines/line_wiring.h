// Wires the COM ports that VORLITH_COM1 .. VORLITH_COM8 name to their host lines.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/host/lines/line_settings.h"
#include "platform/pc/uart_model.h"

namespace host {

// The host lines of one door run. Destroy after the machine they are wired into.
class HostLines {
 public:
  HostLines() = default;
  ~HostLines();
  HostLines(const HostLines&) = delete;
  HostLines& operator=(const HostLines&) = delete;

  // Checks every VORLITH_COMn of `env` (a malformed one: false, `error` names it).
  bool Parse(const std::map<std::string, std::string>& env, std::string& error);
  // Every fd:N line names a descriptor open now. Run before the door opens any
  // descriptor of its own, which could otherwise take the number of a closed one.
  bool CheckInherited(std::string& error) const;
  // Opens the lines (waiting for a tcp-listen caller) and wires them into the
  // machine. False with `error` when a line cannot be opened.
  bool Wire(platform::Machine& machine, std::string& error, bool (*interrupted)() = nullptr);
  // Detaches the lines from the machine before it goes.
  void Unwire(platform::Machine& machine);

  // True when a line is the caller on this process's standard input and output.
  bool UsesStdio() const;
  // Standard input and output are the caller's (stdio, or fd:0 / fd:1).
  bool UsesDescriptor(int fd) const;

 private:
  struct Planned {
    int comIndex;
    LineSetting setting;
  };
  // An fd:N line's descriptor is open; else false with `error` naming the variable.
  static bool InheritedOpen(const Planned& plan, std::string& error);
  std::vector<Planned> planned_;
  std::vector<std::unique_ptr<platform::LineSide>> lines_;
  std::vector<platform::HostSource*> sources_;
};

}  // namespace host
