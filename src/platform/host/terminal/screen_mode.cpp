#include "platform/host/terminal/screen_mode.h"

namespace host {

bool ChooseTerminal(ScreenMode mode, bool stdioIsTty, bool callerOnStdio, bool& useTerminal,
                    std::string& error) {
  useTerminal = false;
  switch (mode) {
    case ScreenMode::None:
      return true;
    case ScreenMode::Auto:
      useTerminal = stdioIsTty && !callerOnStdio;
      return true;
    case ScreenMode::Tty:
      if (!stdioIsTty) {
        error = "VORLITH_SCREEN: tty, but standard input and output are not a terminal";
        return false;
      }
      if (callerOnStdio) {
        error = "VORLITH_SCREEN: tty, but the terminal is the caller's line";
        return false;
      }
      useTerminal = true;
      return true;
  }
  return true;
}

}  // namespace host
