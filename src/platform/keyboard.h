// The keyboard buffer of PC key codes. An extended key (function, cursor, Alt
// and Ctrl combinations) reads as 0 followed by its scan code.
#pragma once

#include <cstdint>

namespace platform {

// An interrupt point. When no key waits it looks at the host, and if still none
// waits it idles until the next tick or input, so a polling loop uses no CPU.
// A Ctrl-Break from the sysop's keyboard ends the program here (exit code 255).
bool KeyPressed();
// The program's word that, input aside, nothing of its own falls due for
// `ticks` ticks after the tick count `now` it read: the next KeyPressed that
// idles may sleep that long.
void KeyIdleHint(uint32_t now, uint32_t ticks);
// Like KeyPressed, but never idles: for a poll that has other input to serve.
bool KeyWaitingNow();
// The next byte of the buffer; waits (idling) when none is there.
uint8_t ReadKey();
// The program takes its keys from the local keyboard alone this run. A host
// with no local keyboard says so where the sysop will read it.
void LocalKeysOnly();

}  // namespace platform
