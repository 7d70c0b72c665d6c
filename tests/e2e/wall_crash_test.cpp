// The wall and the drop files when doors die: several build/vorlith doors on
// one wall store at once while random ones are killed with SIGKILL at random
// moments, and doors whose file writes run into the file size limit. After
// every round the wall is ten whole lines, no line of a door that lived is
// lost, every drop file is whole, the next rewrites leave no temporary file,
// and the next door still stores. The history beside the wall holds every line
// the wall took, in the wall's order, and no line a killed door cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "history/history_file.h"
#include "support/door_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kDropFileSize = 1453;

// One node's door with its caller on an inherited socket. The emulated clock
// runs four times faster, so a hang-up's carrier delay takes a quarter of a
// second, while the wall lock's 20-s wait still leaves a node 5 s of real time
// to get the lock from the others on a loaded machine.
struct NodeDoor {
  bool Start(const std::string& dir, int node, std::string& error,
             std::optional<uint64_t> fileSizeLimit = std::nullopt) {
    int doorEnd = -1, callerEnd = -1;
    if (!testsupport::SocketPair(doorEnd, callerEnd)) {
      error = "socketpair failed";
      return false;
    }
    constexpr int kInheritedFd = 5;
    testsupport::DoorProcess::Options spawn;
    spawn.args = {std::to_string(node)};
    spawn.cwd = dir;
    spawn.env = {"SYSTEM=" + dir + "/", "VORLITH_COM1=fd:5", "VORLITH_SCREEN=none",
                 "VORLITH_CLOCK_RATE=4", "PATH=/usr/bin:/bin"};
    if (const char* asan = getenv("ASAN_OPTIONS")) spawn.env.push_back(std::string("ASAN_OPTIONS=") + asan);
    spawn.fds = {{0, -1}, {1, -1}, {kInheritedFd, doorEnd}};
    spawn.fileSizeLimit = fileSizeLimit;
    const bool started = door.Start(testsupport::DoorBinary(), spawn, error);
    close(doorEnd);
    caller.Adopt(callerEnd, false);
    return started;
  }
  bool WaitForInputBox() {
    return caller.WaitFor([&] { return testsupport::InputBoxDrawn(caller.Screen()); });
  }

  testsupport::DoorProcess door;
  testsupport::Caller caller;
};

std::vector<std::string> WallLinesOf(const std::string& text, std::string& problem) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      problem = "a last line without CR LF";
      return lines;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The temporary files of rewrites: hidden names in the node directory.
std::vector<std::string> HiddenFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "[" + l + "]\n";
  return text;
}

class WallCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int node = 1; node <= kNodes; ++node) {
      std::string error;
      ASSERT_TRUE(testsupport::CreateRemoteNode(dir_.path, {}, error, node)) << error;
    }
  }
  std::string WallPath() const { return dir_.path + "/vorlith.dat"; }
  std::string DropPath(int node) const { return dir_.path + "/RODIVO." + std::to_string(node); }

  // Every drop file whole and readable.
  void ExpectDropFilesWhole() {
    for (int node = 1; node <= kNodes; ++node) {
      SCOPED_TRACE("RODIVO." + std::to_string(node));
      struct stat st;
      ASSERT_EQ(0, ::stat(DropPath(node).c_str(), &st));
      EXPECT_EQ(kDropFileSize, static_cast<size_t>(st.st_size));
      EXPECT_FALSE(testsupport::ShowRecord(DropPath(node)).empty()) << "vorlith-node cannot read it";
    }
  }

  // A visit on each node that the caller hangs up at the input box: each door
  // writes its drop file anew, which clears what killed doors left beside it.
  void HangUpOnEveryNode() {
    std::vector<std::unique_ptr<NodeDoor>> doors;
    for (int node = 1; node <= kNodes; ++node) {
      doors.push_back(std::make_unique<NodeDoor>());
      std::string error;
      ASSERT_TRUE(doors.back()->Start(dir_.path, node, error)) << error;
    }
    for (auto& d : doors) {
      ASSERT_TRUE(d->WaitForInputBox()) << d->caller.Screen().Text() << d->door.Stderr();
      d->caller.HangUp();
    }
    for (auto& d : doors) {
      const std::optional<int> code = d->door.WaitExit();
      ASSERT_TRUE(code.has_value()) << "a door did not end after the hang-up";
      EXPECT_EQ(0, *code) << d->door.Stderr();
    }
  }

  // One visit on node 1 that stores `line`; the exit code.
  std::optional<int> StoreOne(const std::string& line) {
    NodeDoor d;
    std::string error;
    if (!d.Start(dir_.path, 1, error)) return std::nullopt;
    if (!d.WaitForInputBox()) return std::nullopt;
    d.caller.Type(line + "\r");
    return d.door.WaitExit();
  }

  static constexpr int kNodes = 6;
  testsupport::ScratchDir dir_;
};

TEST_F(WallCrashTest, DoorsKilledWhileStoringNeverSpoilTheWallOrTheDropFiles) {
  std::mt19937 random(20261224);
  // The wall as the first run makes it before the caller's line: the lines a
  // first wall may keep.
  std::vector<std::string> before(9, " ");
  before.emplace_back();
  constexpr int kRounds = 5;
  int kills = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Round 0 starts without a wall: the doors race to make the first one.
    std::vector<std::unique_ptr<NodeDoor>> doors;
    for (int node = 1; node <= kNodes; ++node) {
      doors.push_back(std::make_unique<NodeDoor>());
      std::string error;
      ASSERT_TRUE(doors.back()->Start(dir_.path, node, error)) << error;
    }
    for (auto& d : doors) ASSERT_TRUE(d->WaitForInputBox()) << d->caller.Screen().Text() << d->door.Stderr();

    // Each door stores a line or has its caller hang up (its drop file is then
    // written); about half are killed a few milliseconds after that, when the
    // store or the drop file's rewrite is under way.
    struct Plan {
      bool stores;
      std::string line;
      bool victim;
      Clock::duration actAt, killAt;
      bool killed = false;
    };
    std::vector<Plan> plans;
    for (int node = 1; node <= kNodes; ++node) {
      Plan p;
      p.stores = std::uniform_int_distribution<int>(0, 9)(random) < 7;
      p.line = "r" + std::to_string(round) + " from node " + std::to_string(node);
      p.victim = std::uniform_int_distribution<int>(0, 1)(random) == 1;
      p.actAt = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
      const int killWithin = p.stores ? 12000 : 250000;  // a hang-up's drop file comes later
      p.killAt = p.actAt + std::chrono::microseconds(std::uniform_int_distribution<int>(0, killWithin)(random));
      plans.push_back(p);
    }
    struct Event {
      Clock::duration at;
      int door;
      bool kill;
    };
    std::vector<Event> events;
    for (int i = 0; i < kNodes; ++i) {
      events.push_back({plans[i].actAt, i, false});
      if (plans[i].victim) events.push_back({plans[i].killAt, i, true});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    const Clock::time_point start = Clock::now();
    for (const Event& e : events) {
      std::this_thread::sleep_until(start + e.at);
      NodeDoor& d = *doors[e.door];
      if (e.kill) {
        d.door.Kill();
        plans[e.door].killed = true;
        ++kills;
      } else if (plans[e.door].stores) {
        d.caller.Type(plans[e.door].line + "\r");
      } else {
        d.caller.HangUp();
      }
    }

    std::set<std::string> sent, mustStay;
    for (int i = 0; i < kNodes; ++i) {
      if (plans[i].stores) sent.insert(plans[i].line);
      if (plans[i].killed) continue;
      const std::optional<int> code = doors[i]->door.WaitExit();
      ASSERT_TRUE(code.has_value()) << "node " << i + 1 << " did not end";
      EXPECT_EQ(0, *code) << "node " << i + 1 << ": " << doors[i]->door.Stderr();
      if (plans[i].stores) mustStay.insert(plans[i].line);
    }
    doors.clear();

    // Exactly ten lines: first the newest of the lines before, in their order,
    // then this round's, each once; no line of a door that lived lost.
    const std::string text = testsupport::ReadFile(WallPath());
    std::string problem;
    const std::vector<std::string> lines = WallLinesOf(text, problem);
    ASSERT_EQ("", problem) << text;
    ASSERT_EQ(10u, lines.size()) << Joined(lines);
    size_t kept = 0;
    while (kept < lines.size() && !sent.count(lines[kept])) ++kept;
    EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + kept, before.end() - kept))
        << "the older lines are the newest of the wall before, in order:\n"
        << Joined(lines) << "before:\n"
        << Joined(before);
    std::set<std::string> added;
    for (size_t i = kept; i < lines.size(); ++i) {
      EXPECT_TRUE(sent.count(lines[i])) << "a line nobody sent: [" << lines[i] << "]";
      EXPECT_TRUE(added.insert(lines[i]).second) << "stored twice: " << lines[i];
    }
    for (const std::string& line : mustStay) EXPECT_TRUE(added.count(line)) << "lost: " << line;
    ExpectDropFilesWhole();

    // The round's clean-up: every drop file written once more, the wall once.
    HangUpOnEveryNode();
    const std::string next = "after round " + std::to_string(round);
    const std::optional<int> code = StoreOne(next);
    ASSERT_TRUE(code.has_value()) << "the next door did not store";
    EXPECT_EQ(0, *code);
    const std::vector<std::string> after = WallLinesOf(testsupport::ReadFile(WallPath()), problem);
    ASSERT_EQ(10u, after.size()) << Joined(after);
    EXPECT_EQ(next, after.back());
    EXPECT_TRUE(std::equal(after.begin(), after.end() - 1, lines.begin() + 1)) << Joined(after);
    EXPECT_EQ(std::vector<std::string>{}, HiddenFiles(dir_.path)) << "temporary files left";
    ExpectDropFilesWhole();

    // The history is written before the wall under the same lock: a killed
    // door may have recorded a line the wall never took, never the reverse,
    // and the line it cut short is gone once the next door has stored.
    const history::ReadResult h = history::Read(dir_.path + "/vorlith.history.jsonl");
    EXPECT_EQ(0u, h.damaged);
    EXPECT_FALSE(h.cutOff);
    ASSERT_FALSE(h.entries.empty());
    EXPECT_EQ(next, h.entries.back().bytes);
    std::vector<std::string> thisRound;
    for (const history::Entry& e : h.entries)
      if (sent.count(e.bytes)) thisRound.push_back(e.bytes);
    size_t at = 0;
    for (size_t i = kept; i < lines.size(); ++i) {
      while (at < thisRound.size() && thisRound[at] != lines[i]) ++at;
      EXPECT_LT(at, thisRound.size()) << "on the wall, not in the history in its order: " << lines[i];
      ++at;
    }
    EXPECT_EQ(thisRound.size(), std::set<std::string>(thisRound.begin(), thisRound.end()).size())
        << "a line recorded twice";
    before = after;
  }
  EXPECT_GT(kills, kRounds) << "the seed kills a few doors in every round";
}

TEST_F(WallCrashTest, AWritePastTheFileSizeLimitStopsWithTheOldWallAndDropFile) {
  std::vector<std::string> wall;
  for (int i = 1; i <= 10; ++i) wall.push_back("line " + std::to_string(i) + std::string(50, '.'));
  std::string wallText;
  for (const std::string& l : wall) wallText += l + "\r\n";
  testsupport::WriteFile(WallPath(), wallText);
  const std::string dropBefore = testsupport::ReadFile(DropPath(1));
  ASSERT_EQ(kDropFileSize, dropBefore.size());
  struct Row {
    const char* name;
    bool stores;  // else the caller hangs up and the drop file is written
    uint64_t limit;
  };
  const Row rows[] = {
      {"the new wall does not fit", true, wallText.size() + 4},
      {"the drop file does not fit", false, 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NodeDoor d;
    std::string error;
    ASSERT_TRUE(d.Start(dir_.path, 1, error, r.limit)) << error;
    ASSERT_TRUE(d.WaitForInputBox()) << d.caller.Screen().Text() << d.door.Stderr();
    if (r.stores) {
      d.caller.Type(std::string(67, 'x') + "\r");
    } else {
      d.caller.HangUp();
    }
    const std::optional<int> code = d.door.WaitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(101, *code) << "the I/O error stop, not SIGXFSZ (" << 128 + SIGXFSZ << ")";
    EXPECT_NE(std::string::npos, d.door.Stderr().find("Runtime error 101")) << d.door.Stderr();
    EXPECT_EQ(wallText, testsupport::ReadFile(WallPath()));
    EXPECT_EQ(dropBefore, testsupport::ReadFile(DropPath(1)));
    EXPECT_EQ(std::vector<std::string>{}, HiddenFiles(dir_.path));
  }
  const std::optional<int> code = StoreOne("with room again");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(0, *code);
  std::string problem;
  const std::vector<std::string> after = WallLinesOf(testsupport::ReadFile(WallPath()), problem);
  ASSERT_EQ(10u, after.size());
  EXPECT_EQ("with room again", after.back());
}

}  // namespace
