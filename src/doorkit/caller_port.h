// The caller's serial port at start-up and at the orderly end. Nothing here runs
// for a local caller (LocalOnly).
#pragma once

namespace doorkit {

// Start-up's first open of the caller's port, then ReopenPort (startup.h).
// A failure prints "■ Failed to open port: " + status and ends with exit code 0.
void OpenCallerPort();
// DoorShutdown's last step: drain for at most 100 ticks, then close.
void CloseCallerPort();
// The end for a port on which nothing moved for a whole wait for room: one line
// naming the likely cause (the IRQ, or the line rate) on the local console and
// in the fatal sink, then the end on loss of carrier.
[[noreturn]] void EndForStalledPort();

}  // namespace doorkit
