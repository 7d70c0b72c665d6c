// The kit's only reader of keys, and its heartbeat: carrier test, one byte from
// the caller, one local key with the sysop's hot keys, then the time checks.
#pragma once

#include <cstdint>

namespace doorkit {

uint8_t GetKey();
// The end on loss of carrier: CarrierLost set, DoorShutdown, exit code 0.
[[noreturn]] void EndForLostCarrier();

}  // namespace doorkit
