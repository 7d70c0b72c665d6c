// The door as a Linux process: reads the settings, builds the machine with the
// host clock, the sysop's terminal (or none) and the line backends, installs the
// signal handlers, runs the program and restores the terminal on every end.
#pragma once

#include "platform/host/settings/settings.h"

namespace host {

// `wireProgram`, when given, is told the settings before the machine is built:
// the composition root sets the program's own parts by them.
int RunDoorProcess(int argc, char** argv, void (*program)(),
                   void (*wireProgram)(const DoorSettings&) = nullptr);

}  // namespace host
