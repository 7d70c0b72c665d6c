// Where the sysop's screen goes: VORLITH_SCREEN (read with the other settings,
// platform/host/settings.h) and the descriptors at hand.
#pragma once

#include <string>

namespace host {

enum class ScreenMode { Auto, Tty, None };

// Decides whether the door draws on the terminal at standard input and output.
// False with `error` set when tty is asked for and cannot be had.
bool ChooseTerminal(ScreenMode mode, bool stdioIsTty, bool callerOnStdio, bool& useTerminal,
                    std::string& error);

}  // namespace host
