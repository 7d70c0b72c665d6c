// The sysop's terminal goes away under a running door (the window is closed,
// the connection to it drops): the door must still end through its exit chain
// and not hang on the screen it can no longer draw.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "support/pty_door.h"

namespace host {
namespace {

// Set by the exit step; the door's exit code then tells the test it ran.
platform::ExitStep g_savedHead = nullptr;
constexpr int kChainRan = 77;

void NoteChainAndEnd() {
  platform::ExitProc = g_savedHead;
  // Only a step can change the code of an end that is already under way.
  platform::Halt(kChainRan);
}

// Keeps the screen busy, so the door goes on drawing on the vanished terminal.
void DrawForEver() {
  g_savedHead = platform::ExitProc;
  platform::ExitProc = NoteChainAndEnd;
  platform::ConsoleWrite("READY");
  for (;;) {
    platform::ConsoleWrite('.');
    platform::KeyPressed();
  }
}

TEST(TerminalGone, TheDoorEndsThroughItsExitChainAndDoesNotHang) {
  testsupport::PtyDoor door(DrawForEver);
  ASSERT_TRUE(door.started());
  const bool ready = door.WaitForOutput("READY");
  door.CloseTerminal();  // the terminal goes away: the door's side hangs up
  const std::optional<int> status = door.WaitForExit();
  ASSERT_TRUE(ready) << door.output();
  ASSERT_TRUE(status.has_value()) << "the door hung after its terminal went away";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), kChainRan) << "the exit chain did not run";
}

}  // namespace
}  // namespace host
