// Door start-up from the BBS files, the fatal-error screen and the kit's exit
// routine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

// Module start-up of the kit: notes the start tick, then runs DoorStartup.
void DoorKitInit();
void DoorStartup();
// Clears the console window, shows the kit's banner, a rule of 75 hyphens and
// the message on the local console, and ends the program with exit code 0.
[[noreturn]] void DoorFatal(std::string_view message);
// Closes the caller's port if open and opens it again for good (not when local).
void ReopenPort();
// The orderly end: capture file closed, drop file rewritten with the time left,
// port drained (at most 100 ticks) and closed. Its caller then ends the program.
void DoorShutdown();

// The kit's banner line shown above every fatal message.
extern const char* const kKitBanner;

}  // namespace doorkit
