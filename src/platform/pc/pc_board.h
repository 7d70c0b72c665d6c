// The board of the emulated PC: the two 8259A interrupt controllers on the INTR
// line, as the BIOS leaves them.
#pragma once

#include "platform/pc/machine.h"
#include "platform/pc/pic8259.h"

namespace platform {

// Installs the interrupt controllers on the machine's INTR line; the machine
// owns them. Called once for a new machine, before the program runs.
void InstallBoard(Machine& machine);

// The interrupt controllers that InstallBoard put on this machine, or nullptr.
PicPair* InstalledPics(Machine& machine);

}  // namespace platform
