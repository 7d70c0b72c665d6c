// The shared wall over a real FTN network on loopback: a hub and four boards,
// each with its own binkd, crashmail and wall, synced by vorlith-node sync.
// Posts on every board, with the boards' clocks apart, end as the same ten
// lines everywhere; a board offline keeps its posts and gets the others' when
// back; what the network delivers twice, out of order, or a removal before
// its post, changes nothing; forgeries, strangers, floods and bad messages
// are refused or held, each with its log line, and change nothing else.
//
// Board 1 keeps a *.MSG area, boards 2 and 3 JAM bases (the hub *.MSG), so
// posts go between both kinds through the real tosser; the first scenario
// runs once more with every board on JAM.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "network/board_key.h"
#include "network/post.h"
#include "network/post_message.h"
#include "network/wall_network_fixture.h"
#include "support/door_process.h"
#include "support/host_files.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// A real door on node `node` of `dir` whose caller (on an inherited socket)
// types `line` at the input box. The emulated clock runs four times faster so
// that the door's wait for the wall's lock leaves it 5 s of real time.
struct LiveDoor {
  bool Start(const std::string& dir, int node, std::string& error) {
    int doorEnd = -1, callerEnd = -1;
    if (!SocketPair(doorEnd, callerEnd)) {
      error = "socketpair failed";
      return false;
    }
    DoorProcess::Options spawn;
    spawn.args = {std::to_string(node)};
    spawn.cwd = dir;
    spawn.env = {"SYSTEM=" + dir + "/", "VORLITH_COM1=fd:5", "VORLITH_SCREEN=none", "VORLITH_CLOCK_RATE=4",
                 "PATH=/usr/bin:/bin"};
    if (const char* asan = getenv("ASAN_OPTIONS")) spawn.env.push_back(std::string("ASAN_OPTIONS=") + asan);
    spawn.fds = {{0, -1}, {1, -1}, {5, doorEnd}};
    const bool started = door.Start(DoorBinary(), spawn, error);
    close(doorEnd);
    caller.Adopt(callerEnd, false);
    return started;
  }
  DoorProcess door;
  Caller caller;
};

class SharedWallNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-wallnet-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    wall_ = std::make_unique<WallNetwork>(root_, Layout());
    ASSERT_EQ("", wall_->Start());
    now_ = static_cast<int64_t>(std::time(nullptr));
  }
  void TearDown() override {
    wall_.reset();
    fs::remove_all(root_);
  }

  // Which boards keep JAM bases.
  virtual std::vector<bool> Layout() const { return {false, true, true}; }

  size_t Boards() const { return wall_->net.BoardCount(); }
  FtnBoard& Board(size_t i) { return wall_->net.Board(i); }

  void ExpectSameWallEverywhere(const std::vector<std::string>& expected) {
    for (size_t i = 0; i < Boards(); ++i) EXPECT_EQ(expected, wall_->WallLines(i)) << Board(i).name;
  }

  // How often each line is in board `i`'s log as a post (removals apart).
  std::map<std::string, int> Logged(size_t i) {
    std::map<std::string, int> count;
    for (const ftn::Post& p : wall_->Posts(i)) {
      if (!p.IsRemoval()) ++count[p.bytes];
    }
    return count;
  }

  // The packets now in board `i`'s inbound, moved aside (held back by the network).
  std::vector<std::string> HoldInbound(size_t i) {
    std::vector<std::string> held;
    const std::string aside = Board(i).root + "/held";
    fs::create_directories(aside);
    for (const auto& e : fs::directory_iterator(InboundDir(Board(i).tosser))) {
      const std::string to = aside + "/" + e.path().filename().string();
      fs::rename(e.path(), to);
      held.push_back(to);
    }
    return held;
  }
  void Release(size_t i, const std::vector<std::string>& held) {
    for (const std::string& f : held) fs::rename(f, InboundDir(Board(i).tosser) + "/" + fs::path(f).filename().string());
  }

  // The steps of one board's post to the hub: sync, scan, call, hub toss.
  void SendToHub(size_t i) {
    ASSERT_EQ(0, wall_->Sync(i).code);
    ASSERT_EQ(0, wall_->net.Scan(Board(i)).code);
    ASSERT_EQ(0, wall_->net.CallHub(Board(i)).code);
    ASSERT_EQ(0, wall_->net.Toss(wall_->net.Hub()).code);
  }

  // Posts on every board, the boards' clocks apart, in waves of mail.
  void PostsOnEveryBoardEndAsTheSameTenLines();

  std::string root_;
  std::unique_ptr<WallNetwork> wall_;
  int64_t now_ = 0;
};

void SharedWallNetworkTest::PostsOnEveryBoardEndAsTheSameTenLines() {
  // Board 2's clock runs 90 s ahead, board 3's 40 s behind (within the skew allowed).
  const int64_t clockOff[] = {0, 90, -40};
  std::vector<std::pair<int64_t, std::string>> posted;
  for (int wave = 0; wave < 2; ++wave) {
    for (size_t i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        const int64_t t = now_ - 600 + wave * 200 + static_cast<int64_t>(i) * 7 + k * 60 + clockOff[i];
        const std::string line = Board(i).name + " wave " + std::to_string(wave) + " post " + std::to_string(k);
        wall_->Post(i, line, t, "Caller" + std::to_string(k));
        posted.emplace_back(t, line);
      }
    }
    ASSERT_EQ("", wall_->Round());
  }
  ASSERT_EQ("", wall_->Round());  // traffic has stopped: one more round changes nothing
  std::sort(posted.begin(), posted.end());
  std::vector<std::string> expected;
  for (size_t k = posted.size() - 10; k < posted.size(); ++k) expected.push_back(posted[k].second);
  ExpectSameWallEverywhere(expected);
  for (size_t i = 0; i < Boards(); ++i) {
    const std::map<std::string, int> logged = Logged(i);
    EXPECT_EQ(posted.size(), logged.size()) << Board(i).name;
    for (const auto& [line, n] : logged) EXPECT_EQ(1, n) << Board(i).name << ": " << line;
  }
}

TEST_F(SharedWallNetworkTest, PostsOnEveryBoardWithClocksApartEndAsTheSameTenLines) {
  PostsOnEveryBoardEndAsTheSameTenLines();
}

class SharedWallOnJamNetworkTest : public SharedWallNetworkTest {
  std::vector<bool> Layout() const override { return {true, true, true}; }
};

TEST_F(SharedWallOnJamNetworkTest, PostsOnEveryBoardWithClocksApartEndAsTheSameTenLines) {
  PostsOnEveryBoardEndAsTheSameTenLines();
}

// Callers on four nodes of board 1 store their lines while that board's sync
// runs again and again: every line a door stored reaches every board once.
TEST_F(SharedWallNetworkTest, DoorsStoringWhileTheSyncRunsLoseNothing) {
  constexpr int kNodes = 4;
  const std::string dir = Board(0).wallDir;
  for (int node = 2; node <= kNodes; ++node) {
    std::string error;
    ASSERT_TRUE(CreateRemoteNode(dir, {}, error, node)) << error;
  }
  wall_->Post(1, "from board two", now_ - 100);
  ASSERT_EQ("", wall_->Round());
  std::vector<std::unique_ptr<LiveDoor>> doors;
  for (int node = 1; node <= kNodes; ++node) {
    doors.push_back(std::make_unique<LiveDoor>());
    std::string error;
    ASSERT_TRUE(doors.back()->Start(dir, node, error)) << error;
  }
  std::atomic<bool> typing{true};
  std::atomic<int> syncs{0}, failed{0};
  std::thread cron([&] {
    while (typing || syncs < 3) {
      if (wall_->Sync(0).code != 0) ++failed;
      ++syncs;
    }
  });
  std::vector<std::string> lines;
  for (int node = 1; node <= kNodes; ++node) {
    LiveDoor& d = *doors[static_cast<size_t>(node - 1)];
    ASSERT_TRUE(d.caller.WaitFor([&] { return InputBoxDrawn(d.caller.Screen()); })) << d.door.Stderr();
    lines.push_back("node " + std::to_string(node) + " was here");
    d.caller.Type(lines.back() + "\r");
  }
  for (auto& d : doors) {
    const std::optional<int> code = d->door.WaitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(0, *code) << d->door.Stderr();
  }
  typing = false;
  cron.join();
  EXPECT_EQ(0, failed.load());
  ASSERT_EQ("", wall_->Round());
  ASSERT_EQ("", wall_->Round());
  for (size_t i = 0; i < Boards(); ++i) {
    const std::map<std::string, int> logged = Logged(i);
    for (const std::string& line : lines) EXPECT_EQ(1, logged.count(line) ? logged.at(line) : 0) << Board(i).name << ": " << line;
  }
  const std::vector<std::string> wall = wall_->WallLines(0);
  for (const std::string& line : lines) EXPECT_NE(wall.end(), std::find(wall.begin(), wall.end(), line)) << line;
  ExpectSameWallEverywhere(wall);
}

TEST_F(SharedWallNetworkTest, AnOfflineBoardsPostsWaitAndItCatchesUpWhenBack) {
  Board(2).online = false;
  wall_->Post(2, "written while the line was down", now_ - 30);
  ASSERT_EQ(0, wall_->Sync(2).code);  // its cron still runs: the post waits in its area
  wall_->Post(0, "meanwhile on board one", now_ - 20);
  ASSERT_EQ("", wall_->Round());
  EXPECT_EQ(Padded({"meanwhile on board one"}), wall_->WallLines(1));
  EXPECT_EQ(Padded({"written while the line was down"}), wall_->WallLines(2));
  Board(2).online = true;
  ASSERT_EQ("", wall_->Round());
  ASSERT_EQ("", wall_->Round());
  ExpectSameWallEverywhere(Padded({"written while the line was down", "meanwhile on board one"}));
}

TEST_F(SharedWallNetworkTest, APacketTossedTwiceIsKeptOnce) {
  wall_->Post(0, "said once", now_ - 10);
  SendToHub(0);
  ASSERT_EQ(0, wall_->net.CallHub(Board(1)).code);
  const std::string copy = Board(1).root + "/copy";
  fs::create_directories(copy);
  for (const auto& e : fs::directory_iterator(InboundDir(Board(1).tosser)))
    fs::copy_file(e.path(), copy + "/" + e.path().filename().string());
  ASSERT_EQ(0, wall_->net.Toss(Board(1)).code);
  ASSERT_EQ(0, wall_->Sync(1).code);
  const std::string history = wall_->History(1);
  EXPECT_EQ(Padded({"said once"}), wall_->WallLines(1));
  // The same packet again, past a tosser whose duplicate ring forgot it.
  for (const auto& e : fs::directory_iterator(copy))
    fs::copy_file(e.path(), InboundDir(Board(1).tosser) + "/" + e.path().filename().string());
  fs::remove(Board(1).root + "/crashmail.dupes");
  ASSERT_EQ(0, wall_->net.Toss(Board(1)).code);
  const ProgramRun again = wall_->Sync(1);
  ASSERT_EQ(0, again.code) << again.output;
  EXPECT_NE(std::string::npos, again.output.find("0 new from the network, 1 already here")) << again.output;
  EXPECT_EQ(history, wall_->History(1));
  EXPECT_EQ(Padded({"said once"}), wall_->WallLines(1));
}

// Board 2's mail is held back: the post arrives after the newer one and
// after its own removal. Board 3 gets all of it in order.
TEST_F(SharedWallNetworkTest, MailOutOfOrderAndARemovalBeforeItsPostEndTheSame) {
  wall_->Post(0, "regrettable", now_ - 60);
  SendToHub(0);
  ASSERT_EQ(0, wall_->net.CallHub(Board(1)).code);
  const std::vector<std::string> held = HoldInbound(1);
  ASSERT_FALSE(held.empty());
  const ProgramRun removed = wall_->NodeTool(0, {"remove", Board(0).wallDir, "10", "--why", "spam"});
  ASSERT_EQ(0, removed.code) << removed.output;
  wall_->Post(0, "later and fine", now_ - 30);
  SendToHub(0);
  for (size_t i : {1, 2}) {
    ASSERT_EQ(0, wall_->net.CallHub(Board(i)).code);
    ASSERT_EQ(0, wall_->net.Toss(Board(i)).code);
    ASSERT_EQ(0, wall_->Sync(i).code);
  }
  EXPECT_EQ(Padded({"later and fine"}), wall_->WallLines(1)) << "the removal kept before its post";
  Release(1, held);
  ASSERT_EQ(0, wall_->net.Toss(Board(1)).code);
  ASSERT_EQ(0, wall_->Sync(1).code);
  ASSERT_EQ("", wall_->Round());
  ExpectSameWallEverywhere(Padded({"later and fine"}));
  EXPECT_EQ(1, Logged(1)["regrettable"]) << "the removed post is logged, not shown";
}

TEST_F(SharedWallNetworkTest, AFloodFromOneBoardIsHeldByTheRateLimit) {
  for (size_t i = 1; i < Boards(); ++i) {
    WriteFile(Board(i).wallDir + "/vorlith.trust",
              ReadFile(Board(i).wallDir + "/vorlith.trust") + "limit board 3 3600\n");
  }
  wall_->Post(1, "a local line", now_ - 100);
  for (int k = 0; k < 12; ++k) wall_->Post(0, "flood " + std::to_string(k), now_ - 90 + k, "Spammer" + std::to_string(k));
  ASSERT_EQ("", wall_->Round());
  ASSERT_EQ("", wall_->Round());
  const std::vector<std::string> held = Padded({"a local line", "flood 0", "flood 1", "flood 2"});
  for (size_t i = 1; i < Boards(); ++i) {
    EXPECT_EQ(held, wall_->WallLines(i)) << Board(i).name;
    EXPECT_EQ(13u, Logged(i).size()) << Board(i).name << ": held back, not lost";
  }
}

// What no board should take, sent from board 1 through the real tosser and
// mailer (a program on that board, or a board misbehaving): a post in board
// 1's name signed by another key, a stranger's post, one signed for another
// area, one with a damaged field, a plain message and an oversized one; and
// garbage put straight into board 2's area. Each receiving board refuses each
// with one log line, and its wall and log stay as they were.
TEST_F(SharedWallNetworkTest, ForgeriesStrangersAndBadMessagesAreRefusedWithOneLineEach) {
  wall_->Post(1, "the wall before", now_ - 100);
  ASSERT_EQ("", wall_->Round());
  std::vector<std::string> historyBefore;
  for (size_t i = 0; i < Boards(); ++i) historyBefore.push_back(wall_->History(i));

  ftn::Post post;
  post.origin = FormatAddress(Board(0).address);
  post.seq = 900;
  post.node = 1;
  post.user = "Mallory";
  post.time = now_ - 50;
  post.bytes = "a forged line";
  post.area = FtnNetwork::kAreaTag;
  ASSERT_EQ("", wall_->SendFrom(0, post, std::string(32, 'z')));  // board 1's name, another key
  ftn::Post stranger = post;
  stranger.origin = "1:1/99";
  stranger.bytes = "from a board nobody trusts";
  ASSERT_EQ("", wall_->SendFrom(0, stranger, std::string(32, 'z')));
  ftn::Post otherArea = post;
  otherArea.seq = 901;
  otherArea.area = "OTHER";
  otherArea.bytes = "signed for another area";
  ASSERT_EQ("", wall_->SendFrom(0, otherArea, wall_->Seed(0)));
  ftn::Post damaged = post;
  damaged.seq = 902;
  const ftn::BoardKey key = ftn::KeyFromSeed(wall_->Seed(0));
  damaged.signature = ftn::Sign(key, ftn::CanonicalBytes(damaged));
  ftn::Message malformed = ftn::PostToMessage(damaged, key.publicKey);
  for (std::string& k : malformed.kludges) {
    if (k.starts_with("VL-TIME: ")) k = "VL-TIME: yesterday at noon";
  }
  ASSERT_EQ("", wall_->SendRaw(0, malformed));
  ftn::Message plain;
  plain.fromName = "Ann";
  plain.toName = "All";
  plain.subject = "hello";
  plain.dateTime = "24 Dec 26  13:05:09";
  plain.kludges = {"MSGID: 1:1/2 0badf00d"};
  plain.text = "a plain echomail message in the wall's area\r";
  ASSERT_EQ("", wall_->SendRaw(0, plain));
  ftn::Message huge = plain;
  huge.kludges = {"MSGID: 1:1/2 0badf00e"};
  huge.text = std::string(70 * 1024, 'x') + "\r";
  ASSERT_EQ("", wall_->SendRaw(0, huge));
  ASSERT_EQ("", wall_->net.Round());

  // Garbage in board 2's area: a file no stored message, or in a JAM base an
  // index record that points past the headers.
  const std::string garbageArea = Board(1).tosser.areas[0].path;
  if (Board(1).jam) {
    WriteFile(garbageArea + ".jdx", ReadFile(garbageArea + ".jdx") + std::string("\x7f" "ELF\x02\x01\x01\0", 8));
  } else {
    WriteFile(garbageArea + "/77.msg", std::string("\x7f" "ELF\x02\x01\x01\0\0garbage", 16));
  }

  // The 70 KiB message is one no *.MSG file holds, a JAM base's text longer than we read.
  const std::vector<std::string> refusals = {"not 1:1/2's", "unknown", "area OTHER", "a post with no time",
                                            "not a Vorlith post", "oversized"};
  for (size_t i = 1; i < Boards(); ++i) {
    SCOPED_TRACE(Board(i).name);
    const ProgramRun run = wall_->Sync(i);
    ASSERT_EQ(0, run.code) << run.output;
    for (const std::string& why : refusals) EXPECT_NE(std::string::npos, run.output.find(why)) << run.output;
    const size_t garbage = i == 1 ? 1 : 0;
    if (garbage) {
      EXPECT_NE(std::string::npos, run.output.find(Board(1).jam ? "skipped" : "77.msg")) << run.output;
    }
    EXPECT_NE(std::string::npos, run.output.find(std::to_string(refusals.size() + garbage) + " refused")) << run.output;
    EXPECT_EQ(historyBefore[i], wall_->History(i));
    EXPECT_EQ(Padded({"the wall before"}), wall_->WallLines(i));
  }
}

}  // namespace
}  // namespace testsupport
