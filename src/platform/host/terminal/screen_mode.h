// Where the sysop's screen goes: VORLITH_SCREEN (read with the other settings,
// platform/host/settings/settings.h) and the descriptors at hand.
#pragma once

#include <string>

#include "platform/host/settings/settings.h"

namespace host {

// What the door finds when it starts.
struct TerminalAtHand {
  bool isTty = false;          // a terminal for the sysop: the controlling one, or stdio
  bool callerOnIt = false;     // ... that is the caller's line
  bool inForeground = false;   // the door is in its foreground process group
};

// Decides whether the door draws on that terminal. False with `error` set when
// tty is asked for and cannot be had. A door in the background must not touch
// the terminal: the first change of its modes would stop it (SIGTTOU).
bool ChooseTerminal(ScreenMode mode, const TerminalAtHand& terminal, bool& useTerminal,
                    std::string& error);

}  // namespace host
