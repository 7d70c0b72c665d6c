// Where the sysop's screen goes: VORLITH_SCREEN and the descriptors at hand.
#pragma once

#include <map>
#include <string>

namespace host {

enum class ScreenMode { Auto, Tty, None };

// VORLITH_SCREEN: auto (the default), tty or none. False with a one-line error
// naming the variable for any other value.
bool ScreenModeFromEnvironment(const std::map<std::string, std::string>& env, ScreenMode& mode,
                               std::string& error);

// A COM port is wired to this process's standard input or output (stdio, or
// fd:N or a device that is the same terminal): that terminal is the caller's line.
bool CallerLineIsStdio(const std::map<std::string, std::string>& env);

// Decides whether the door draws on the terminal at standard input and output.
// False with `error` set when tty is asked for and cannot be had.
bool ChooseTerminal(ScreenMode mode, bool stdioIsTty, bool callerOnStdio, bool& useTerminal,
                    std::string& error);

}  // namespace host
