// The history beside the wall across whole visits of the door: one entry for
// each stored line, none for an empty one, a history that cannot be written,
// several nodes storing at once, and the sysop's removals among them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "doorkit/globals.h"
#include "history/door_history.h"
#include "history/history_file.h"
#include "platform/pc/machine.h"
#include "platform/program.h"
#include "support/door_process.h"
#include "support/node_tool_run.h"
#include "support/test_machine.h"
#include "support/wall_fixture.h"
#include "wall/program.h"
#include "wall/wall.h"

namespace {

using testsupport::ReadFile;
using testsupport::WallText;
using testsupport::WriteFile;

class WallHistoryTest : public ::testing::Test {
 protected:
  // As the door's program wires it.
  void SetUp() override { wall::LineStoring = history::RecordStoredLine; }
  void TearDown() override { wall::LineStoring = nullptr; }
  std::string HistoryPath() const { return node.dir + "/vorlith.history.jsonl"; }

  int Visit(const std::string& keys) {
    node.Write();
    testsupport::TestMachine tm(node.MachineConfigFor());
    tm.Type(keys);
    return testsupport::RunWallVisit(tm, screen);
  }

  testsupport::SampleNode node;
  std::string screen;
};

TEST_F(WallHistoryTest, AStoredLineAppendsOneEntryWithItsFields) {
  node.drop.SetString(doorkit::drop::UserName, "J\x81rgen \"JJ\"");  // CP437 u-umlaut
  const std::string typed = "Caf\x82 \xdb <b>&";
  struct Case {
    const char* what;
    bool wallExists;
  };
  for (const Case& c : {Case{"first run", false}, Case{"a ten-line wall", true}}) {
    SCOPED_TRACE(c.what);
    ::unlink(HistoryPath().c_str());
    if (c.wallExists) WriteFile(node.WallPath(), WallText(std::vector<std::string>(10, "old")));
    else ::unlink(node.WallPath().c_str());
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(0, Visit(typed + "\r"));
    const std::time_t after = std::time(nullptr);

    const std::string text = ReadFile(HistoryPath());
    ASSERT_EQ(1, testsupport::CountOf(text, "\n")) << text;
    ASSERT_EQ('\n', text.back());
    const auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ((std::vector<std::string>{"time", "node", "user", "line", "bytes"}), keys);
    const std::string time = j["time"];
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << time;
    EXPECT_TRUE(time >= history::IsoTime(before) && time <= history::IsoTime(after)) << time;
    EXPECT_EQ(1, j["node"]);
    EXPECT_EQ("J\u00fcrgen \"JJ\"", j["user"]);
    EXPECT_EQ("Caf\u00e9 \u2588 <b>&", j["line"]);
    EXPECT_EQ("4361668220db203c623e26", j["bytes"]);
    // The wall took the same line.
    const std::string wall = ReadFile(node.WallPath());
    EXPECT_EQ(typed + "\r\n", wall.substr(wall.size() - typed.size() - 2));
  }
}

TEST_F(WallHistoryTest, AnEmptyLineWritesNoHistory) {
  WriteFile(node.WallPath(), WallText(std::vector<std::string>(10, "old")));
  ASSERT_EQ(0, Visit("\r"));
  EXPECT_FALSE(testsupport::FileExists(HistoryPath()));
  ASSERT_EQ(0, Visit("recorded\r"));
  EXPECT_EQ(1, testsupport::CountOf(ReadFile(HistoryPath()), "\n"));
}

// A history that is not a plain file (a directory in the way, or a link put
// there by whoever can write the wall's directory) is never written through:
// the door says so in one line and the line is still stored.
TEST_F(WallHistoryTest, AHistoryThatCannotBeWrittenIsReportedAndTheLineStillStored) {
  const std::string secret = node.dir + "/elsewhere", nowhere = node.dir + "/nowhere";
  struct Row {
    const char* what;
    std::function<void()> make;
    const char* says;
  };
  const Row rows[] = {
      {"a directory", [&] { ASSERT_EQ(0, mkdir(HistoryPath().c_str(), 0755)); }, "a directory"},
      {"a symbolic link to a file elsewhere", [&] { ASSERT_EQ(0, symlink(secret.c_str(), HistoryPath().c_str())); },
       "a symbolic link"},
      {"a symbolic link to nowhere", [&] { ASSERT_EQ(0, symlink(nowhere.c_str(), HistoryPath().c_str())); },
       "a symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(HistoryPath().c_str(), 0644)); }, "not a plain file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    rmdir(HistoryPath().c_str());
    unlink(HistoryPath().c_str());
    WriteFile(secret, "secret\n");
    WriteFile(node.WallPath(), WallText(std::vector<std::string>(10, "old")));
    r.make();
    EXPECT_EQ(0, Visit("still on the wall\r"));
    EXPECT_NE(std::string::npos, screen.find("History not written: ")) << screen;
    EXPECT_NE(std::string::npos, screen.find(r.says)) << screen;
    const std::string wall = ReadFile(node.WallPath());
    EXPECT_EQ(WallText(std::vector<std::string>(9, "old")) + "still on the wall\r\n", wall);
    EXPECT_EQ("secret\n", ReadFile(secret));
    EXPECT_NE(0, access(nowhere.c_str(), F_OK));
  }
}

// One node in a child process: stores `count` lines as the door does, all
// starting when the gate opens.
[[noreturn]] void StoreAsNode(const std::string& dir, uint8_t nodeNumber, int count, int gate) {
  platform::MachineConfig config;
  config.currentDir = dir;
  platform::Machine machine(config, platform::MakeHostClock(1.0));  // the lock waits for real
  platform::MachineScope scope(machine);
  char go;
  if (read(gate, &go, 1) != 1) _exit(90);
  wall::LineStoring = history::RecordStoredLine;
  const int code = platform::RunProgram([&] {
    doorkit::NodeNumber = nodeNumber;
    doorkit::DropFileRecord.SetString(doorkit::drop::UserName, "caller " + std::to_string(nodeNumber));
    for (int i = 1; i <= count; ++i) {
      wall::ResetWallState();
      platform::Assign(wall::WallFile, ".\\vorlith.dat");
      wall::NewLine = "node " + std::to_string(nodeNumber) + " line " + std::to_string(i);
      wall::StoreNewLine();
    }
  });
  wall::ResetWallState();
  _exit(code);
}

// Nodes 1..count in child processes, each storing `linesEach` lines once
// the gate (a pipe) opens; their pids are added to `pids`.
void ForkStoringNodes(const std::string& dir, int count, int linesEach, const int gate[2], std::vector<pid_t>& pids) {
  for (int n = 1; n <= count; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      StoreAsNode(dir, static_cast<uint8_t>(n), linesEach, gate[0]);
    }
    pids.push_back(pid);
  }
}

// Lets every child in `pids` through the gate at once, then waits for each to
// end with 0.
void OpenGateAndReap(const int gate[2], const std::vector<pid_t>& pids) {
  close(gate[0]);
  const std::string go(pids.size(), 'g');
  ASSERT_EQ(static_cast<ssize_t>(go.size()), write(gate[1], go.data(), go.size()));
  close(gate[1]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST_F(WallHistoryTest, NodesStoringAtOnceLeaveOneEntryForEachLineInTheWallsOrder) {
  constexpr int kNodes = 4, kLinesEach = 6;
  WriteFile(node.WallPath(), WallText(std::vector<std::string>(10, "seed")));
  int gate[2];
  ASSERT_EQ(0, pipe(gate));
  std::vector<pid_t> pids;
  ASSERT_NO_FATAL_FAILURE(ForkStoringNodes(node.dir, kNodes, kLinesEach, gate, pids));
  ASSERT_NO_FATAL_FAILURE(OpenGateAndReap(gate, pids));

  const std::string text = ReadFile(HistoryPath());
  history::ReadResult r = history::Read(HistoryPath());
  EXPECT_EQ(0u, r.damaged) << text;
  EXPECT_FALSE(r.cutOff);
  ASSERT_EQ(static_cast<size_t>(kNodes * kLinesEach), r.entries.size()) << text;
  EXPECT_EQ(kNodes * kLinesEach, testsupport::CountOf(text, "\n"));
  for (const history::Entry& e : r.entries) {
    const std::string prefix = "node " + std::to_string(e.node) + " line ";
    EXPECT_EQ(0u, e.bytes.rfind(prefix, 0)) << e.bytes << " recorded as node " << e.node;
    EXPECT_EQ("caller " + std::to_string(e.node), e.user);
  }
  // Both files are written under the one lock: the wall's ten lines are the
  // history's last ten, in the same order.
  std::vector<std::string> lastTen;
  for (size_t i = r.entries.size() - 10; i < r.entries.size(); ++i) lastTen.push_back(r.entries[i].bytes);
  EXPECT_EQ(WallText(lastTen), ReadFile(node.WallPath()));
}

// The sysop's removals while nodes store: every change of the wall is in the
// history, so replaying it from the wall it started with gives the wall there
// is now, each removal taking out the very line it records.
TEST_F(WallHistoryTest, RemovalsAmongNodesStoringReplayExactlyToTheWall) {
  constexpr int kNodes = 4, kLinesEach = 40, kRemovers = 2, kRemovalsEach = 6;
  constexpr int kRemovals = kRemovers * kRemovalsEach;
  const std::vector<std::string> seed(10, "seed");
  WriteFile(node.WallPath(), WallText(seed));
  testsupport::ScratchDir scratch;
  int gate[2];
  ASSERT_EQ(0, pipe(gate));
  std::vector<pid_t> pids;
  ASSERT_NO_FATAL_FAILURE(ForkStoringNodes(node.dir, kNodes, kLinesEach, gate, pids));
  // The sysop's tool, twice at once beside the nodes: each removal exits 0.
  for (int k = 0; k < kRemovers; ++k) {
    const std::string out = scratch.path + "/" + std::to_string(k);
    ASSERT_EQ(0, mkdir(out.c_str(), 0755));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char go;
      if (read(gate[0], &go, 1) != 1) _exit(90);
      for (int i = 0; i < kRemovalsEach; ++i) {
        const std::string line = std::to_string(1 + (k * kRemovalsEach + i) * 3 % 10);
        if (testsupport::RunNodeTool({"remove", node.dir, line}, out).code != 0) _exit(91);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  ASSERT_NO_FATAL_FAILURE(OpenGateAndReap(gate, pids));

  const history::ReadResult r = history::Read(HistoryPath());
  ASSERT_EQ(0u, r.damaged) << ReadFile(HistoryPath());
  ASSERT_EQ(static_cast<size_t>(kNodes * kLinesEach + kRemovals), r.entries.size()) << ReadFile(HistoryPath());
  std::vector<std::string> wall = seed;
  int removals = 0;
  for (const history::Entry& e : r.entries) {
    if (e.removed) {
      ++removals;
      ASSERT_TRUE(*e.removed >= 1 && *e.removed <= 10) << *e.removed;
      EXPECT_EQ(wall[*e.removed - 1], e.bytes) << "removal " << removals << " of line " << *e.removed;
      wall.erase(wall.begin() + (*e.removed - 1));
      wall.insert(wall.begin(), " ");
    } else {
      wall.erase(wall.begin());
      wall.push_back(e.bytes);
    }
  }
  EXPECT_EQ(kRemovals, removals);
  EXPECT_EQ(WallText(wall), ReadFile(node.WallPath()));
}

}  // namespace
