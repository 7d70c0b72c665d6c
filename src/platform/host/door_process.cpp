// The composition root: the settings, the machine, the host around it, the run.
#include "platform/host/door_process.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/host/host_attachment.h"
#include "platform/host/lines/line_wiring.h"
#include "platform/host/settings/settings.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/program.h"

namespace host {
namespace {

constexpr int kBadSetting = 2;

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

int BadSetting(const std::string& error) {
  ReportError(error);
  return kBadSetting;
}

}  // namespace

int RunDoorProcess(int argc, char** argv, void (*program)(), void (*wireProgram)(const DoorSettings&)) {
  DoorSettings settings;
  std::string error;
  if (!ReadSettings(ProcessEnvironment(), settings, error)) return BadSetting(error);
  if (wireProgram != nullptr) wireProgram(settings);
  settings.machine.args = Arguments(argc, argv);

  // The caller's lines: before the machine, so they outlive the UARTs wired to
  // them. Their fd:N descriptors are checked before the door opens any of its own.
  HostLines lines(settings.lines);
  if (!lines.CheckInherited(error)) return BadSetting(error);
  const bool callerOnStdio = CallerLineIsStdio(settings.lines);
  SysopScreen screen;
  if (!screen.Choose(settings.screen, callerOnStdio, CallerTerminals(settings.lines), error)) return BadSetting(error);

  const double rate = settings.machine.clockRate;
  platform::Machine machine(std::move(settings.machine), platform::MakeHostClock(rate));
  platform::MachineScope scope(machine);
  platform::InstallBoard(machine);

  int status = kBadSetting;
  {
    HostAttachment host(machine, lines);
    if (host.Attach(screen, status)) status = platform::RunProgram(program);
  }
  // A rewrite the end cut short is given up: the old file stays, alone.
  platform::RemoveUnfinishedTemps();
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace host
