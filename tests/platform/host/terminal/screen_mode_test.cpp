#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/host/terminal/screen_mode.h"

namespace host {
namespace {

TEST(ScreenMode, WhenTheDoorDrawsOnTheTerminal) {
  const struct {
    const char* name;
    ScreenMode mode;
    bool isTty, callerOnIt, inForeground;
    bool ok, terminal;
    const char* error;
  } kRows[] = {
      {"auto at a terminal", ScreenMode::Auto, true, false, true, true, true, ""},
      {"auto under a BBS with pipes", ScreenMode::Auto, false, false, false, true, false, ""},
      {"auto when the terminal is the caller's", ScreenMode::Auto, true, true, true, true, false, ""},
      {"auto in the background", ScreenMode::Auto, true, false, false, true, false, ""},
      {"none at a terminal", ScreenMode::None, true, false, true, true, false, ""},
      {"tty at a terminal", ScreenMode::Tty, true, false, true, true, true, ""},
      {"tty without a terminal", ScreenMode::Tty, false, false, false, false, false, "not a terminal"},
      {"tty on the caller's line", ScreenMode::Tty, true, true, true, false, false, "the caller's line"},
      {"tty in the background", ScreenMode::Tty, true, false, false, false, false,
       "not in the terminal's foreground"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    bool terminal = !row.terminal;
    std::string error;
    const TerminalAtHand atHand{row.isTty, row.callerOnIt, row.inForeground};
    EXPECT_EQ(ChooseTerminal(row.mode, atHand, terminal, error), row.ok);
    EXPECT_EQ(terminal, row.terminal);
    if (!row.ok) {
      EXPECT_EQ(error.rfind("VORLITH_SCREEN: tty, but ", 0), 0u) << error;
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace host
