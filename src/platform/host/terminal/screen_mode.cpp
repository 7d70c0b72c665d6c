#include "platform/host/terminal/screen_mode.h"

namespace host {

bool ChooseTerminal(ScreenMode mode, const TerminalAtHand& terminal, bool& useTerminal,
                    std::string& error) {
  useTerminal = false;
  switch (mode) {
    case ScreenMode::None:
      return true;
    case ScreenMode::Auto:
      useTerminal = terminal.isTty && !terminal.callerOnIt && terminal.inForeground;
      return true;
    case ScreenMode::Tty:
      if (!terminal.isTty) {
        error = "VORLITH_SCREEN: tty, but standard input and output are not a terminal";
        return false;
      }
      if (terminal.callerOnIt) {
        error = "VORLITH_SCREEN: tty, but the terminal is the caller's line";
        return false;
      }
      if (!terminal.inForeground) {
        error =
            "VORLITH_SCREEN: tty, but the door is not in the terminal's foreground "
            "(started in the background?)";
        return false;
      }
      useTerminal = true;
      return true;
  }
  return true;
}

}  // namespace host
