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
    bool stdioIsTty, callerOnStdio;
    bool ok, terminal;
  } kRows[] = {
      {"auto at a terminal", ScreenMode::Auto, true, false, true, true},
      {"auto under a BBS with pipes", ScreenMode::Auto, false, false, true, false},
      {"auto when the terminal is the caller's", ScreenMode::Auto, true, true, true, false},
      {"none at a terminal", ScreenMode::None, true, false, true, false},
      {"tty at a terminal", ScreenMode::Tty, true, false, true, true},
      {"tty without a terminal", ScreenMode::Tty, false, false, false, false},
      {"tty on the caller's line", ScreenMode::Tty, true, true, false, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    bool terminal = !row.terminal;
    std::string error;
    EXPECT_EQ(ChooseTerminal(row.mode, row.stdioIsTty, row.callerOnStdio, terminal, error), row.ok);
    EXPECT_EQ(terminal, row.terminal);
    if (!row.ok) {
      EXPECT_EQ(error.rfind("VORLITH_SCREEN: ", 0), 0u) << error;
    }
  }
}

}  // namespace
}  // namespace host
