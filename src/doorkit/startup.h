// Door start-up from the BBS files, the fatal-error screen, the kit's exit
// routine, and the small text helpers the whole kit uses.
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

std::string UpStr(std::string_view s);
bool FileExists(std::string_view path);
std::string NumStr(int32_t n);
int32_t StrNum(std::string_view s);  // decimal with sign, or "$" hex; 0 on an error
// The platform's numeric conversion behind StrNum: false on an error.
bool ParseNumber(std::string_view s, int32_t& value);

// The kit's banner line shown above every fatal message.
extern const char* const kKitBanner;

}  // namespace doorkit
