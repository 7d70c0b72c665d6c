// The display status port of the emulated adapter: 3DAh on colour adapters,
// 3BAh on monochrome ones (platform/hw/display_status.h).
#pragma once

#include "platform/pc/machine.h"

namespace platform {

// Maps the status port of the machine's adapter.
void InstallDisplayStatusPort(Machine& machine);

}  // namespace platform
