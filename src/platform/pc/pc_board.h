// The board of the emulated PC: the two 8259A interrupt controllers on the INTR
// line and the COM ports that the settings wire to the host.
#pragma once

#include "platform/pc/machine.h"

namespace platform {

// Installs the interrupt controllers and every COM port wired by the machine's
// settings. Called once for a new machine, before the program runs.
void InstallBoard(Machine& machine);

}  // namespace platform
