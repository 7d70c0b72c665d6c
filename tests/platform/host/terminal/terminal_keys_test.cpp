// Garbage from the sysop's terminal (broken, over-long and unfinished escape
// sequences, bytes that are no UTF-8) never hangs the door nor turns into keys:
// the first real key after it is the first key the program reads.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "support/pty_door.h"

namespace host {
namespace {

// Ends with the first key read: its character, or for an extended key its scan code.
void ReadyThenFirstKeyEnds() {
  platform::ConsoleWrite("READY");
  while (!platform::KeyPressed()) {
  }
  const uint8_t c = platform::ReadKey();
  platform::Halt(c == 0 ? platform::ReadKey() : c);
}

TEST(TerminalKeys, GarbageBeforeAKeyIsDroppedAndNeverHangs) {
  const struct {
    const char* name;
    // Written with a pause between them; each row's result is the same whether
    // the door reads the bursts apart or together.
    std::vector<std::string> bursts;
    int exitCode;
  } kRows[] = {
      {"unfinished CSI, then the key", {"\x1b[1;", "\x1b[21;5~"}, 103},
      {"over-long CSI in one burst", {"\x1b[" + std::string(300, '9') + "~x"}, 'x'},
      {"SS3 broken by a byte that is no UTF-8", {"\x1bO\xff\xfe", "y"}, 'y'},
      {"stray continuations and a cut UTF-8 character", {"\x80\xbf\xe2\x96", "z"}, 'z'},
      {"private reply and an unknown key", {"\x1b[?62;c\x1b[99~", "\x1b[5~"}, 73},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    testsupport::PtyDoor door(ReadyThenFirstKeyEnds);
    ASSERT_TRUE(door.started());
    door.WaitForOutput("READY");
    EXPECT_NE(door.output().find("READY"), std::string::npos);
    for (const std::string& burst : row.bursts) {
      door.Type(burst);
      // Well past the door's wait for the rest of a sequence.
      for (int i = 0; i < 6; ++i) door.ReadSome(50);
    }
    const std::optional<int> status = door.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), row.exitCode);
  }
}

}  // namespace
}  // namespace host
