// The door as a Linux process: reads the settings, builds the machine with the
// host clock, the sysop's terminal (or none) and the line backends, installs the
// signal handlers, runs the program and restores the terminal on every end.
#pragma once

namespace host {

int RunDoorProcess(int argc, char** argv, void (*program)());

}  // namespace host
