// A caller on a UTF-8 terminal: the CP437 wall shown as its glyphs, their typing
// stored as CP437, and utf8=auto telling a UTF-8 terminal from a CP437 one, or
// from one that does not answer, while keys typed meanwhile are kept; and
// utf8=input for a host that converts the door's output itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_process.h"

namespace {

using testsupport::RemoteVisit;
using Line = RemoteVisit::Line;

// Nine plain lines and a last one of CP437 shades, a block and an e acute, nine
// characters long like the plain "abcd Cafe" above it.
std::string Cp437Wall() {
  std::string wall;
  for (int i = 1; i <= 8; ++i) wall += "line " + std::to_string(i) + "\r\n";
  return wall + "abcd Cafe\r\n\xb0\xb1\xb2\xdb Caf\x82\r\n";
}

const std::string kShadesUtf8 = "\u2591\u2592\u2593\u2588 Caf\u00e9";
const std::string kTypedUtf8 = "Gr\u00fc\u00dfe";
const std::string kStoredCp437 = "Gr\x81\xe1" "e";

// Where `text` starts on the caller's screen, in characters; -1 if not shown.
int ColumnOf(testsupport::VtermScreen& screen, const std::string& text) {
  for (int row = 0; row < screen.Rows(); ++row) {
    const std::string utf8 = screen.RowUtf8(row);
    const size_t at = utf8.find(text);
    if (at == std::string::npos) continue;
    int col = 0;
    for (size_t i = 0; i < at; ++i) col += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    return col;
  }
  return -1;
}

bool ShowsUtf8(RemoteVisit& visit, const std::string& text) {
  return visit.caller.WaitFor([&] { return ColumnOf(visit.caller.Screen(), text) >= 0; });
}

// Enter ends the line and the visit; true when the door ended normally.
bool PressEnter(RemoteVisit& visit) {
  if (!visit.caller.Type("\r")) return false;
  const std::optional<int> code = visit.door.WaitExit();
  return code.has_value() && *code == 0;
}

TEST(RemoteUtf8Test, AUtf8CallerSeesTheGlyphsAndTypingIsStoredAsCp437) {
  struct Kind {
    const char* name;
    Line line;
    const char* options;
  };
  const Kind kinds[] = {
      {"fd,utf8", Line::Fd, ",utf8"},
      {"tcp-listen (telnet),utf8", Line::TcpListen, ",utf8"},
      {"tcp-connect,utf8", Line::TcpConnect, ",utf8"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    testsupport::WriteFile(visit.WallPath(), Cp437Wall());
    ASSERT_TRUE(visit.Start(k.line, k.options)) << visit.error;
    visit.caller.SetTerminal(/*utf8=*/true, /*answersQueries=*/true);
    ASSERT_TRUE(ShowsUtf8(visit, kShadesUtf8)) << visit.caller.Screen().Text();
    EXPECT_EQ(ColumnOf(visit.caller.Screen(), kShadesUtf8), ColumnOf(visit.caller.Screen(), "abcd Cafe"))
        << "centred by its nine characters, not its bytes";
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    ASSERT_TRUE(visit.caller.Type(kTypedUtf8));
    EXPECT_TRUE(ShowsUtf8(visit, kTypedUtf8)) << "the echo, as typed";
    ASSERT_TRUE(PressEnter(visit)) << visit.door.Stderr();
    const std::string wall = testsupport::ReadFile(visit.WallPath());
    EXPECT_TRUE(wall.ends_with("\xb0\xb1\xb2\xdb Caf\x82\r\n" + kStoredCp437 + "\r\n")) << wall;
  }
}

TEST(RemoteUtf8Test, AutoTellsTheCallersTerminalAndKeepsWhatWasTypedMeanwhile) {
  struct Row {
    const char* name;
    bool utf8Terminal;
    bool answers;
    std::string typedEarly;  // before the door's first word
    std::string stored;      // the wall's new line
  };
  const Row rows[] = {
      {"a UTF-8 terminal", true, true, "Gr\u00fc", kStoredCp437},
      {"a CP437 terminal", false, true, "Gr\x81", kStoredCp437},
      {"a terminal that does not answer", false, false, "Gr\x81", kStoredCp437},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    testsupport::WriteFile(visit.WallPath(), Cp437Wall());
    ASSERT_TRUE(visit.Start(Line::Fd, ",utf8=auto")) << visit.error;
    visit.caller.SetTerminal(r.utf8Terminal, r.answers);
    ASSERT_TRUE(visit.caller.Type(r.typedEarly));  // the door is still asking
    // The input box comes up with those keys already in it: its echo is in the
    // terminal's own character set.
    ASSERT_TRUE(visit.caller.WaitFor([&] {
      return visit.caller.Screen().FindRow(testsupport::kInputPrompt) >= 0 &&
             visit.caller.Data().find(r.typedEarly) != std::string::npos;
    })) << visit.caller.Screen().Text();
    if (r.utf8Terminal) {
      EXPECT_GE(ColumnOf(visit.caller.Screen(), kShadesUtf8), 0) << visit.caller.Screen().Text();
      EXPECT_EQ(visit.caller.Raw().find("\xb0\xb1\xb2\xdb"), std::string::npos);
    } else {
      EXPECT_NE(visit.caller.Raw().find("\xb0\xb1\xb2\xdb Caf\x82"), std::string::npos)
          << "CP437 bytes as they are";
    }
    ASSERT_TRUE(visit.caller.Type(r.utf8Terminal ? "\u00dfe" : "\xe1" "e"));
    ASSERT_TRUE(PressEnter(visit)) << visit.door.Stderr();
    const std::string wall = testsupport::ReadFile(visit.WallPath());
    EXPECT_TRUE(wall.ends_with("\r\n" + r.stored + "\r\n")) << wall;
  }
}

// A host that turns the door's CP437 output into the caller's character set
// itself but passes their keys on as typed (the caller's terminal here is the
// host: it shows CP437 as it is). Both kinds of caller are stored as CP437.
TEST(RemoteUtf8Test, Utf8InputLeavesTheOutputCp437AndTakesEitherCallersTyping) {
  struct Row {
    const char* name;
    std::string typed;
  };
  const Row rows[] = {
      {"a UTF-8 caller", kTypedUtf8},
      {"a CP437 caller", kStoredCp437},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    testsupport::WriteFile(visit.WallPath(), Cp437Wall());
    ASSERT_TRUE(visit.Start(Line::Fd, ",utf8=input")) << visit.error;
    visit.caller.SetTerminal(/*utf8=*/false, /*answersQueries=*/true);
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    EXPECT_NE(visit.caller.Raw().find("\xb0\xb1\xb2\xdb Caf\x82"), std::string::npos)
        << "the wall's CP437 bytes as they are";
    EXPECT_EQ(visit.caller.Raw().find("\x1b[6n"), std::string::npos) << "nothing asked";
    ASSERT_TRUE(visit.caller.Type(r.typed));
    ASSERT_TRUE(PressEnter(visit)) << visit.door.Stderr();
    const std::string wall = testsupport::ReadFile(visit.WallPath());
    EXPECT_TRUE(wall.ends_with("\r\n" + kStoredCp437 + "\r\n")) << wall;
  }
}

}  // namespace
