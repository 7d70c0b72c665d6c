// The bridge's config file in its text form: Field=Value lines for the
// node's records and VORLITH_ lines for the door, the environment over the
// file, the BBS's drop file over its drop-file fields, and a bad line
// refused with its number before anything runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "support/door_process.h"
#include "support/host_files.h"
#include "support/node_tool_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;
using testsupport::ToolRun;

std::string DoorSys(const std::string& port, const std::string& name) {
  std::string s;
  const std::string lines[] = {port, "38400", "8", "1", "38400", "Y", "N", "Y", "Y", name, "Anywhere",
                               "", "", "", "20", "1", "01/01/99", "1800", "30", "GR", "24"};
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class BridgeConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wall_ = scratch_.path + "/wall";
    fs::create_directory(wall_);
    drop_ = scratch_.path + "/DOOR.SYS";
    testsupport::WriteFile(drop_, DoorSys("COM1:", "Jane Caller"));
  }

  std::string Conf(const std::string& text) {
    const std::string path = scratch_.path + "/vorlith.conf";
    testsupport::WriteFile(path, text);
    return path;
  }

  // A visit of the bridge with `typed` on standard input; `env` on top of a
  // clean environment.
  ToolRun Visit(const std::vector<std::string>& args, const std::string& typed, const std::string& env = "") {
    std::string shell = "printf " + ShellQuote(typed) + " | env -i PATH=/usr/bin:/bin VORLITH_LOG=off TMPDIR=" +
                        ShellQuote(scratch_.path);
    if (const char* asan = getenv("ASAN_OPTIONS")) shell += " ASAN_OPTIONS=" + ShellQuote(asan);
    return testsupport::RunNodeTool(args, scratch_.path, shell + " " + env);
  }

  std::vector<history::Entry> History() { return history::Read(wall_ + "/vorlith.history.jsonl").entries; }
  std::string WallText() { return testsupport::ReadFile(wall_ + "/vorlith.dat"); }

  testsupport::ScratchDir scratch_;
  std::string wall_, drop_;
};

// The node on COM2 with its line, the screen and the history all from the
// file, with comments, blank lines and DOS line ends among them.
TEST_F(BridgeConfigTest, TheFileSetsTheNodeAndTheDoorsSettings) {
  const std::string conf = Conf(
      "# the node\r\n"
      "ComPortNumber=2\r\n"
      "\r\n"
      "   # the caller on standard input\n"
      "VORLITH_COM2=stdio\n"
      "VORLITH_SCREEN=none\n"
      "Macros1=a macro = with an equals sign\n");
  ToolRun r = Visit({"run", drop_, "--wall", wall_, "--config", conf}, "through the file\r");
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, WallText().find("through the file\r\n"));
  const std::vector<history::Entry> h = History();
  ASSERT_EQ(1u, h.size());
  EXPECT_EQ("Jane Caller", h[0].user) << "the BBS's drop file gives the caller";
}

// One file for the whole board: the sync's lines and the DOS drives beside
// the bridge's and the door's, each command taking the ones it reads.
TEST_F(BridgeConfigTest, TheBridgeTakesAFileThatAlsoServesTheSync) {
  const std::string conf = Conf(
      "VORLITH_COM1=stdio\nVORLITH_SCREEN=none\nVORLITH_DRIVE_D=" + scratch_.path + "/\n"
      "VORLITH_BOARD=1:2/3\nVORLITH_AREA=jam:" + scratch_.path + "/vorlith\nVORLITH_AREA_TAG=VORLITH\n"
      "VORLITH_KEY=" + scratch_.path + "/board.key\nVORLITH_TRUST=" + scratch_.path + "/trust\n"
      "VORLITH_LOG=off\nVORLITH_LOG_SOCKET=/dev/log\n");
  ToolRun r = Visit({"run", drop_, "--wall", wall_, "--config", conf}, "one file\r");
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, WallText().find("one file\r\n"));
  EXPECT_FALSE(fs::exists(scratch_.path + "/board.key")) << "the bridge made the sync's key";
}

// The same file found through VORLITH_CONFIG (as /etc/vorlith/vorlith.conf is
// found by default); the environment wins over each of its lines.
TEST_F(BridgeConfigTest, TheEnvironmentWinsOverTheFile) {
  const std::string conf = Conf("VORLITH_COM1=stdio\nVORLITH_SCREEN=none\nVORLITH_HISTORY=off\n");
  ToolRun off = Visit({"run", drop_, "--wall", wall_}, "history off\r", "VORLITH_CONFIG=" + ShellQuote(conf));
  ASSERT_EQ(0, off.code) << off.err;
  EXPECT_NE(std::string::npos, WallText().find("history off\r\n"));
  EXPECT_TRUE(History().empty()) << "the file's VORLITH_HISTORY=off";

  ToolRun on = Visit({"run", drop_, "--wall", wall_}, "history on\r",
                     "VORLITH_HISTORY=on VORLITH_CONFIG=" + ShellQuote(conf));
  ASSERT_EQ(0, on.code) << on.err;
  const std::vector<history::Entry> h = History();
  ASSERT_EQ(1u, h.size()) << "the environment's VORLITH_HISTORY=on";
  EXPECT_EQ("history on", history::Cp437Text(h[0].bytes));
}

// A guest, the standalone wall's caller, is named by the file's UserName.
TEST_F(BridgeConfigTest, AGuestTakesTheFilesDropFileFields) {
  const std::string conf = Conf("VORLITH_SCREEN=none\nUserName=Telnet Visitor\n");
  ToolRun r = Visit({"guest", "--wall", wall_, "--config", conf, "--line", "stdio"}, "a guest's line\r");
  ASSERT_EQ(0, r.code) << r.err;
  const std::vector<history::Entry> h = History();
  ASSERT_EQ(1u, h.size());
  EXPECT_EQ("Telnet Visitor", h[0].user);
  EXPECT_EQ("a guest's line", history::Cp437Text(h[0].bytes));

  ToolRun unnamed = Visit({"guest", "--wall", wall_, "--line", "stdio"}, "\r", "VORLITH_SCREEN=none VORLITH_CONFIG=");
  EXPECT_EQ(0, unnamed.code) << unnamed.err;
}

TEST_F(BridgeConfigTest, ABadLineIsRefusedWithItsNumberAndNothingRuns) {
  struct Case {
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"ComPortNumber=1\nNoSuchField=1\n", "line 2: unknown field \"NoSuchField\""},
      {"# a comment\n\nStatusFg=300\n", "line 3: StatusFg: \"300\" is not a number in 0..255"},
      {"just words\n", "line 1: expected Field=Value or VORLITH_NAME=value"},
      {"=1\n", "line 1: expected Field=Value"},
      {"VORLITH_COM1=stdio,bogus\n", "line 1: VORLITH_COM1: unknown option 'bogus'"},
      {"VORLITH_COMM1=stdio\n", "line 1: unknown setting VORLITH_COMM1"},
      {"VORLITH_SCREEN=none\r\nVORLITH_LOG=maybe\r\n", "line 2: VORLITH_LOG: must be on or off"},
      {"UserName=" + std::string(31, 'x') + "\n", "line 1: UserName: text of 31 characters, room for 30"},
      {"VORLITH_DRIVE_D=bbs/doors\n", "line 1: VORLITH_DRIVE_D: must be an absolute directory path, not 'bbs/doors'"},
      {"VORLITH_BOARD=1:2/3\nVORLITH_AREA=jam:\n", "line 2: VORLITH_AREA: must be jam: and the base's path"},
      {"VORLITH_LOG_SOCKET=dev/log\n", "line 1: VORLITH_LOG_SOCKET: must be the absolute path of a socket"},
      {"VORLITH_CONFIG=/etc/other.conf\n", "line 1: VORLITH_CONFIG names the config file: it is no line of one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string conf = Conf(c.text);
    ToolRun r = Visit({"run", drop_, "--wall", wall_, "--config", conf, "--line", "stdio"}, "not stored\r",
                      "VORLITH_SCREEN=none");
    EXPECT_EQ(2, r.code);
    EXPECT_EQ(0u, r.err.find("vorlith-node: " + conf + " " + c.says)) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_TRUE(fs::is_empty(wall_)) << "the door ran";
  }
  ToolRun missing = Visit({"run", drop_, "--wall", wall_, "--line", "stdio"}, "\r",
                          "VORLITH_CONFIG=" + ShellQuote(scratch_.path + "/none.conf"));
  EXPECT_EQ(2, missing.code);
  EXPECT_EQ("vorlith-node: config file " + scratch_.path + "/none.conf: No such file or directory\n", missing.err);
}

}  // namespace
