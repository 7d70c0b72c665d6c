// The local ANSI emulator: shows raw output on the local console as an ANSI
// terminal would, for a small fixed set of sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

extern uint8_t AnsiState;       // 0 ground, 1 after ESC, 2 in a control sequence
extern std::string AnsiParams;  // at most 10 characters
extern uint8_t AnsiSavedX, AnsiSavedY;

void AnsiFeed(char c);
void AnsiFeed(std::string_view text);  // as each byte in turn
void AnsiDispatch(char c);
int32_t AnsiNextParam();
void AnsiReset();

void ResetAnsiState();  // program start

}  // namespace doorkit
