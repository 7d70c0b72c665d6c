// The drop files real boards wrote (tests/bbs/data/real-boards, byte for byte,
// line ends as each BBS left them), each read into the caller the door gets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bbs/drop_file.h"

namespace {

using bbs::CallerLine;
using bbs::DropFormat;

std::string BoardFile(const std::string& name) {
  const std::string path = std::string(VORLITH_SOURCE_DIR) + "/tests/bbs/data/real-boards/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Board {
  const char* file;
  std::string userName, location;
  int security;
  int32_t seconds;
  bool ansi;
  CallerLine line;
  int handle;  // -1 where the file hands over no line
  int32_t rate;
  int node;
};

TEST(RealBoardDropFileTest, EveryFileABoardWroteGivesItsCaller) {
  const Board boards[] = {
      // Line 20 is the rate (ending CR LF among LF lines), 21 the COM port;
      // the file names no node.
      {"wwiv-5.9-remote-chain.txt", "JANE CALLER", "", 255, 15270, true, CallerLine::Remote, -1,
       38400, 1},
      {"wwiv-5.9-local-chain.txt", "JANE CALLER", "", 255, 15270, true, CallerLine::Local, -1, 0,
       1},
      // WWIV writes comm type 0 even for a telnet caller: the sysop's --line
      // says where the caller is. Its line 9 holds seconds (15180, the 253
      // minutes of its DOOR.SYS) where the format has minutes; it is read as
      // the format says, so the caller gets more time, never less, and the
      // WWIV set-up hands the door DOOR.SYS, which gives the time right.
      {"wwiv-5.9-remote-door32.sys", "JANE CALLER", "", 255, 15180 * 60, true, CallerLine::Local,
       -1, 38400, 1},
      {"wwiv-5.9-remote-door.sys", "JANE CALLER", "Seattle, WA", 255, 15180, true,
       CallerLine::Remote, -1, 38400, 1},
      {"wwiv-5.9-remote-dorinfo1.def", "JANE CALLER", "Seattle, WA", 255, 253 * 60, true,
       CallerLine::Remote, -1, 38400, 1},
      {"synchronet-3.22-socket-door32.sys", "Jane Caller", "", 50, 3600, true, CallerLine::Telnet,
       5, 115200, 2},
      // Standard I/O: comm type 0 though the caller is remote, as with WWIV.
      {"synchronet-3.22-stdio-door32.sys", "Jane Caller", "", 50, 3600, true, CallerLine::Local,
       -1, 115200, 2},
      // Comm type 2 with handle -1: remote, on a line the sysop names.
      {"enigma-door32.sys", "Ann Marit", "", 255, 546 * 60, true, CallerLine::Remote, -1, 115200,
       1},
      {"enigma-door.sys", "Ann Marit", "Oslo", 255, 15360, true, CallerLine::Remote, -1, 57600, 1},
  };
  for (const Board& b : boards) {
    SCOPED_TRACE(b.file);
    const std::optional<bbs::NamedFormat> named =
        bbs::FormatFromName(std::string(b.file).substr(std::string(b.file).rfind('-') + 1));
    ASSERT_TRUE(named);
    const bbs::DropFileResult result =
        bbs::ReadDropFile(named->format, BoardFile(b.file), named->nodeFromName);
    ASSERT_TRUE(result.caller) << "line " << result.line << " " << result.error;
    const bbs::CallerInfo& c = *result.caller;
    EXPECT_EQ(b.userName, c.userName);
    EXPECT_EQ(b.location, c.location);
    EXPECT_EQ(b.security, c.securityLevel);
    EXPECT_EQ(b.seconds, c.secondsLeft);
    EXPECT_EQ(b.ansi, c.ansi);
    EXPECT_EQ(b.line, c.line);
    EXPECT_EQ(b.handle, c.handle);
    EXPECT_EQ(b.rate, c.rate);
    EXPECT_EQ(b.node, c.node);
  }
}

}  // namespace
