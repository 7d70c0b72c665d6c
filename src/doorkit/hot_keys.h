// The sysop's hot keys: extended keys of the local keyboard (their codes in
// platform/hw/scan_codes.h), served by GetKey.
#pragma once

#include <cstdint>

#include "platform/hw/scan_codes.h"

namespace doorkit {

// Acts on one scan code; an unknown one does nothing. May end the door.
void HandleHotKey(uint8_t scanCode);

}  // namespace doorkit
