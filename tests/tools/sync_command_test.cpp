// vorlith-node sync as cron or a mailer's hook runs it, and remove on a shared
// wall: the settings it needs, the key it makes, its summary and status, and
// two boards that share a plain directory as their network.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "history/history_file.h"
#include "network/msg_area.h"
#include "support/door_process.h"
#include "support/host_files.h"
#include "support/node_tool_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunNodeTool;
using testsupport::ScratchDir;
using testsupport::ToolRun;
using testsupport::WriteFile;

struct Board {
  ScratchDir wall;
  std::string name;
  std::string Env(const std::string& area) const {
    return "VORLITH_BOARD=" + name + " VORLITH_AREA=" + area + " ";
  }
};

void Store(const Board& b, const std::string& line) {
  history::Entry e;
  e.time = history::IsoTime(std::time(nullptr));
  e.node = 1;
  e.user = "Ann";
  e.bytes = line;
  ASSERT_EQ(history::Append(b.wall.path + "/vorlith.history.jsonl", e), "");
}

TEST(SyncCommandTest, NeedsTheBoardAndTheArea) {
  ScratchDir wall, scratch;
  ToolRun r = RunNodeTool({"sync", wall.path}, scratch.path, "env -u VORLITH_BOARD");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("VORLITH_BOARD"), std::string::npos) << r.err;
  r = RunNodeTool({"sync", wall.path}, scratch.path, "env -u VORLITH_AREA VORLITH_BOARD=1:2/3");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("VORLITH_AREA"), std::string::npos) << r.err;
  r = RunNodeTool({"sync", wall.path}, scratch.path, "VORLITH_HISTORY=off VORLITH_BOARD=1:2/3 VORLITH_AREA=" + wall.path);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("needs the history"), std::string::npos) << r.err;
  // An empty switch is no switch: the door refuses it, and so does the sync.
  r = RunNodeTool({"sync", wall.path}, scratch.path, "VORLITH_HISTORY= VORLITH_BOARD=1:2/3 VORLITH_AREA=" + wall.path);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "vorlith-node: VORLITH_HISTORY: must be on or off, not ''\n");
  r = RunNodeTool({"sync", wall.path, "--status", "--public-key"}, scratch.path, "VORLITH_BOARD=1:2/3");
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(fs::exists(wall.path + "/vorlith.key")) << "a refused command makes no key";
}

// The config file of the bridge serves the sync too: --config or
// VORLITH_CONFIG names it, its node fields and door settings are checked and
// left, and the environment wins over each of its lines.
TEST(SyncCommandTest, TakesItsSettingsFromTheConfigFileUnderTheEnvironment) {
  ScratchDir wall, scratch;
  const std::string conf = scratch.path + "/vorlith.conf";
  WriteFile(conf, "ComPortNumber=2\nVORLITH_COM2=stdio,telnet\nVORLITH_BOARD=1:2/9\nVORLITH_AREA=" + scratch.path +
                      "/no-area\n");
  const std::string clean = "env -u VORLITH_BOARD -u VORLITH_AREA -u VORLITH_CONFIG";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string env;
    std::string board;
  };
  const Case cases[] = {
      {"--config", {"sync", wall.path, "--public-key", "--config", conf}, clean, "1:2/9"},
      {"VORLITH_CONFIG", {"sync", wall.path, "--public-key"}, clean + " VORLITH_CONFIG=" + conf, "1:2/9"},
      {"the environment first", {"sync", wall.path, "--public-key", "--config", conf}, clean + " VORLITH_BOARD=1:2/3", "1:2/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = RunNodeTool(c.args, scratch.path, c.env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("board " + c.board + " ", 0), 0u) << r.out;
  }
  // The area is the file's: a directory that is not there.
  ToolRun r = RunNodeTool({"sync", wall.path, "--config", conf}, scratch.path, clean);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("VORLITH_AREA: no directory " + scratch.path + "/no-area"), std::string::npos) << r.err;

  WriteFile(conf, "VORLITH_BOARD=1:2/9\n\nVORLITH_AREA_TAG=two words\n");
  r = RunNodeTool({"sync", wall.path, "--public-key", "--config", conf}, scratch.path, clean);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "vorlith-node: " + conf + " line 3: VORLITH_AREA_TAG: must be an echomail area's tag "
                   "(no blanks, at most 64 bytes), not 'two words'\n");
  r = RunNodeTool({"sync", wall.path, "--public-key"}, scratch.path, clean + " VORLITH_CONFIG=" + scratch.path + "/none");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "vorlith-node: config file " + scratch.path + "/none: No such file or directory\n");
}

TEST(SyncCommandTest, TwoBoardsShareAPlainDirectoryAsTheirArea) {
  ScratchDir area, scratch;
  Board one, two;
  one.name = "1:2/1";
  two.name = "1:2/2";
  // Each board's key, made on first use, goes into the other's trust file.
  for (Board* b : {&one, &two}) {
    const ToolRun r = RunNodeTool({"sync", b->wall.path, "--public-key"}, scratch.path, b->Env(area.path));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("board " + b->name + " ", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("made the board's key pair"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((b->wall.path + "/vorlith.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(r.out.find(ReadFile(b->wall.path + "/vorlith.key").substr(19, 64)), std::string::npos)
        << "the secret never printed";
    WriteFile((b == &one ? two : one).wall.path + "/vorlith.trust", r.out);
  }
  Store(one, "hello from one");
  Store(two, "hello from two");
  ToolRun r = RunNodeTool({"sync", one.wall.path}, scratch.path, one.Env(area.path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 new here, 1 sent"), std::string::npos) << r.out;
  r = RunNodeTool({"sync", two.wall.path}, scratch.path, two.Env(area.path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 new from the network"), std::string::npos) << r.out;
  r = RunNodeTool({"sync", one.wall.path}, scratch.path, one.Env(area.path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(one.wall.path + "/vorlith.dat"), ReadFile(two.wall.path + "/vorlith.dat"));
  EXPECT_NE(ReadFile(one.wall.path + "/vorlith.dat").find("hello from two"), std::string::npos);

  // The history and the web page name each post's board.
  r = RunNodeTool({"history", two.wall.path}, scratch.path, two.Env(area.path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  1:2/1  node 1  Ann: hello from one"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  1:2/2  node 1  Ann: hello from two"), std::string::npos) << r.out;
  r = RunNodeTool({"history", two.wall.path, "--format", "html"}, scratch.path, two.Env(area.path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("<th>Board</th>"), std::string::npos);
  EXPECT_NE(r.out.find("<td>1:2/1</td><td>1</td><td>Ann</td><td>hello from one</td>"), std::string::npos) << r.out;

  r = RunNodeTool({"sync", one.wall.path, "--status"}, scratch.path, one.Env(area.path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("posts waiting: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("boards seen: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1:2/2  1 post(s)"), std::string::npos) << r.out;

  // The sysop of one takes its own post off: gone on both after the syncs.
  const std::string wall = ReadFile(one.wall.path + "/vorlith.dat");
  const int line = wall.find("hello from one") < wall.find("hello from two") ? 9 : 10;
  r = RunNodeTool({"remove", one.wall.path, std::to_string(line), "--why", "test"}, scratch.path, one.Env(area.path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("the next sync sends the removal"), std::string::npos) << r.out;
  r = RunNodeTool({"sync", one.wall.path, "--status"}, scratch.path, one.Env(area.path));
  EXPECT_NE(r.out.find("posts waiting: 1"), std::string::npos) << r.out;
  ASSERT_EQ(RunNodeTool({"sync", one.wall.path}, scratch.path, one.Env(area.path)).code, 0);
  ASSERT_EQ(RunNodeTool({"sync", two.wall.path}, scratch.path, two.Env(area.path)).code, 0);
  for (const Board* b : {&one, &two}) {
    const std::string text = ReadFile(b->wall.path + "/vorlith.dat");
    EXPECT_EQ(text.find("hello from one"), std::string::npos) << b->name;
    EXPECT_NE(text.find("hello from two"), std::string::npos) << b->name;
    r = RunNodeTool({"history", b->wall.path, "--format", "html"}, scratch.path, b->Env(area.path));
    EXPECT_EQ(r.out.find("hello from one"), std::string::npos) << "a removed post leaves the page";
  }
  r = RunNodeTool({"history", two.wall.path}, scratch.path, two.Env(area.path));
  EXPECT_NE(r.out.find("  1:2/1  removed 1:2/1:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(test): hello from one"), std::string::npos) << r.out;
}

TEST(SyncCommandTest, MakesAModeratorsKeyAndTheLineForTrustFiles) {
  ScratchDir dir, scratch;
  const std::string key = dir.path + "/mod.key";
  ToolRun r = RunNodeTool({"sync", "--public-key", "--moderator", "alice"}, scratch.path);
  EXPECT_EQ(r.code, 2) << "a name without its key file";
  r = RunNodeTool({"sync", "--public-key", "--moderator", "alice", "--moderator-key", key}, scratch.path);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("moderator alice ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.size(), std::string("moderator alice ").size() + 64 + 1) << r.out;
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const ToolRun again = RunNodeTool({"sync", "--public-key", "--moderator", "alice", "--moderator-key", key}, scratch.path);
  EXPECT_EQ(again.out, r.out) << "the same key the second time";
}

}  // namespace
