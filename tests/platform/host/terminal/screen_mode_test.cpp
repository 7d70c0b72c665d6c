#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/host/terminal/screen_mode.h"

namespace host {
namespace {

TEST(ScreenMode, SettingValues) {
  const struct {
    const char* value;  // nullptr: unset
    bool ok;
    ScreenMode mode;
  } kRows[] = {
      {nullptr, true, ScreenMode::Auto}, {"auto", true, ScreenMode::Auto},
      {"tty", true, ScreenMode::Tty},    {"none", true, ScreenMode::None},
      {"TTY", false, ScreenMode::Auto},  {"", false, ScreenMode::Auto},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    std::map<std::string, std::string> env;
    if (row.value) env["VORLITH_SCREEN"] = row.value;
    ScreenMode mode = ScreenMode::None;
    std::string error;
    EXPECT_EQ(ScreenModeFromEnvironment(env, mode, error), row.ok);
    if (row.ok) {
      EXPECT_EQ(mode, row.mode);
    } else {
      EXPECT_EQ(error.rfind("VORLITH_SCREEN: ", 0), 0u) << error;
    }
  }
}

TEST(ScreenMode, ABadValueStaysOneLineWhateverItHolds) {
  const struct {
    const char* value;
    const char* error;
  } kRows[] = {
      {"TTY", "VORLITH_SCREEN: must be auto, tty or none, not 'TTY'"},
      {"tty\r", "VORLITH_SCREEN: must be auto, tty or none, not 'tty?'"},
      {"none\n\x1B[H", "VORLITH_SCREEN: must be auto, tty or none, not 'none?" "?[H'"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.error);
    ScreenMode mode = ScreenMode::None;
    std::string error;
    EXPECT_FALSE(ScreenModeFromEnvironment({{"VORLITH_SCREEN", row.value}}, mode, error));
    EXPECT_EQ(error, row.error);
  }
}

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

TEST(ScreenMode, CallerLineOnStandardInputOrOutput) {
  // A copy of standard output stands for a BBS that hands its socket over as a
  // numbered descriptor which is also our output.
  const int copyOfStdout = dup(STDOUT_FILENO);
  ASSERT_GE(copyOfStdout, 0);
  const int other = open("/proc/self/exe", O_RDONLY);  // a file that is neither
  ASSERT_GE(other, 0);
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    bool expected;
  } kRows[] = {
      {"no ports", {}, false},
      {"stdio", {{"VORLITH_COM2", "stdio"}}, true},
      {"stdio with options", {{"VORLITH_COM1", "stdio,telnet"}}, true},
      {"socket", {{"VORLITH_COM1", "tcp-listen:127.0.0.1:2323"}}, false},
      {"fd of standard output", {{"VORLITH_COM1", "fd:" + std::to_string(copyOfStdout)}}, true},
      {"fd of another file", {{"VORLITH_COM1", "fd:" + std::to_string(other) + ",raw"}}, false},
      {"fd not open", {{"VORLITH_COM1", "fd:987654"}}, false},
      {"fd garbage", {{"VORLITH_COM1", "fd:3x"}}, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CallerLineIsStdio(row.env), row.expected);
  }
  close(copyOfStdout);
  close(other);
}

}  // namespace
}  // namespace host
