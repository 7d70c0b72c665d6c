// The sync end to end on boards whose areas the test connects: posts travel,
// every board shows the same ten lines, nothing comes twice, removals hold
// everywhere they should, and what the network sends that is not a good post
// is refused with one log line and changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "history/history_file.h"
#include "network/post_log.h"
#include "network/post_message.h"
#include "network/shared_wall_fixture.h"
#include "network/stored_message.h"
#include "network/wall_sync.h"
#include "support/host_files.h"
#include "support/node_tool_run.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Padded(std::vector<std::string> lines) {
  while (lines.size() < 10) lines.insert(lines.begin(), " ");
  return lines;
}

std::vector<ftn::LoggedPost> Posts(SharedWallTest& net, int i) {
  std::vector<ftn::LoggedPost> posts;
  EXPECT_EQ(testsupport::ReadPosts(net.Board(i).wall.path + "/vorlith.history.jsonl", posts), "");
  return posts;
}

// A post of board `b` signed with its key, as a message of area `tag`.
std::string SignedMessage(const TestBoard& b, ftn::Post p, const std::string& signerSeed = "") {
  const ftn::BoardKey key = ftn::KeyFromSeed(signerSeed.empty() ? b.seed : signerSeed);
  p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
  return ftn::EncodeStoredMessage(ftn::PostToMessage(p, key.publicKey));
}

ftn::Post PostOf(const std::string& origin, uint64_t seq, int64_t time, const std::string& line) {
  ftn::Post p;
  p.origin = origin;
  p.seq = seq;
  p.node = 1;
  p.user = "Bob";
  p.time = time;
  p.bytes = line;
  p.area = "VORLITH";
  return p;
}

ftn::RemovalRequest Removing(int line, const std::string& why = "") {
  ftn::RemovalRequest r;
  r.line = line;
  r.who = "sysop";
  r.why = why;
  return r;
}

TEST(WallSyncTest, ThreeBoardsShowTheSamePostsInTimeOrder) {
  SharedWallTest net(3);
  net.Post(0, "first on one");
  net.now += 10;
  net.Post(1, "second on two");
  net.now += 10;
  net.Post(2, "third on three");
  net.Post(0, "fourth on one");  // the same second: ordered by board
  net.Round();
  const std::vector<std::string> expected =
      Padded({"first on one", "second on two", "fourth on one", "third on three"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(net.WallLines(i), expected) << "board " << i;

  // Every post is in every board's log once, with its id, board and signature.
  for (int i = 0; i < 3; ++i) {
    const std::vector<ftn::LoggedPost> posts = Posts(net, i);
    ASSERT_EQ(posts.size(), 4u) << net.History(i);
    for (const ftn::LoggedPost& p : posts) {
      EXPECT_EQ(p.post.Id(), p.post.origin + ":" + std::to_string(p.post.seq));
      EXPECT_TRUE(ftn::Verify(ftn::KeyFromSeed(net.Board(p.post.origin.back() - '1').seed).publicKey,
                              ftn::CanonicalBytes(p.post), p.post.signature));
    }
  }
  EXPECT_TRUE(net.TakeLog().empty());
}

TEST(WallSyncTest, WhatTheNetworkDeliversTwiceIsKeptOnce) {
  SharedWallTest net(2);
  net.Post(0, "once only");
  net.Round();
  const std::string history = net.History(1);
  // The same messages tossed again, and our own coming back.
  for (const std::string& f : AreaFiles(net.Board(1).area.path)) PutInArea(net.Board(1).area.path, ReadFile(f));
  ftn::SyncReport report;
  ASSERT_EQ(net.Sync(1, &report), "");
  EXPECT_EQ(report.imported, 0u);
  EXPECT_GE(report.duplicates, 1u);
  EXPECT_EQ(net.History(1), history);
  EXPECT_EQ(net.WallLines(1), Padded({"once only"}));
}

TEST(WallSyncTest, AnotherSyncWithNothingNewChangesNothing) {
  SharedWallTest net(2);
  net.Post(0, "a line");
  net.Round();
  const std::string history = net.History(0), area = ReadFile(AreaFiles(net.Board(0).area.path)[0]);
  ftn::SyncReport report;
  ASSERT_EQ(net.Sync(0, &report), "");
  EXPECT_EQ(report.exported, 0u) << "a post is sent once";
  EXPECT_EQ(report.numbered, 0u);
  EXPECT_EQ(AreaFiles(net.Board(0).area.path).size(), 1u);
  EXPECT_EQ(net.History(0), history);
}

TEST(WallSyncTest, TheDoorsLinesKeepTheirFieldsWhenNumbered) {
  SharedWallTest net(1);
  net.Post(0, "caf\x82 \x01?", "Zo\xc3\xab", 7);  // CP437 bytes, a UTF-8 name
  ASSERT_EQ(net.Sync(0), "");
  const std::vector<ftn::LoggedPost> posts = Posts(net, 0);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].post.bytes, "caf\x82 \x01?");
  EXPECT_EQ(posts[0].post.user, "Zo\xc3\xab");
  EXPECT_EQ(posts[0].post.node, 7);
  EXPECT_EQ(posts[0].post.time, net.now);
  EXPECT_EQ(posts[0].post.origin, "1:2/1");
  EXPECT_EQ(net.History(0).find('\n'), net.History(0).size() - 1) << "one line, rewritten in place";
}

uint64_t SeqOf(const std::vector<ftn::LoggedPost>& posts, const std::string& line) {
  for (const ftn::LoggedPost& p : posts)
    if (p.post.bytes == line) return p.post.seq;
  ADD_FAILURE() << "no post " << line;
  return 0;
}

TEST(WallSyncTest, ANumberIsNeverGivenTwiceAfterARestore) {
  SharedWallTest net(1);
  net.Post(0, "one");
  net.Post(0, "two");
  ASSERT_EQ(net.Sync(0), "");
  uint64_t highest = 0;
  for (const ftn::LoggedPost& p : Posts(net, 0)) highest = std::max(highest, p.post.seq);
  // The history is lost; the board's state stays. What the board sent comes
  // back from the area.
  fs::remove(net.Board(0).wall.path + "/vorlith.history.jsonl");
  net.Post(0, "three");
  ASSERT_EQ(net.Sync(0), "");
  std::vector<ftn::LoggedPost> after = Posts(net, 0);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_GT(SeqOf(after, "three"), highest);
  EXPECT_EQ(net.WallLines(0), Padded({"one", "two", "three"}));
  // State, history and area all gone, later: the time still moves the number on.
  for (const char* f : {"/vorlith.sync.json", "/vorlith.history.jsonl"}) fs::remove(net.Board(0).wall.path + f);
  for (const std::string& f : AreaFiles(net.Board(0).area.path)) fs::remove(f);
  net.now += 60;
  net.Post(0, "four");
  ASSERT_EQ(net.Sync(0), "");
  EXPECT_GT(SeqOf(Posts(net, 0), "four"), SeqOf(after, "three"));
}

TEST(WallSyncTest, ARemovalByThePostsBoardHoldsEverywhere) {
  SharedWallTest net(3);
  net.Post(0, "regrettable");
  net.now += 5;
  net.Post(1, "fine");
  net.Round();
  ftn::WallUpdate update;
  net.Board(0).settings.now = net.now + 5;
  ASSERT_EQ(ftn::RemoveFromSharedWall(net.Board(0).settings, Removing(9, "spam"), update), "");
  EXPECT_FALSE(update.removalLocalOnly);
  EXPECT_EQ(net.WallLines(0), Padded({"fine"})) << "gone here at once";
  net.Round();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(net.WallLines(i), Padded({"fine"})) << "board " << i;
}

TEST(WallSyncTest, ARemovalOfAnotherBoardsPostHoldsOnlyHere) {
  SharedWallTest net(2);
  net.Post(0, "from one");
  net.Round();
  ftn::WallUpdate update;
  net.Board(1).settings.now = net.now;
  ASSERT_EQ(ftn::RemoveFromSharedWall(net.Board(1).settings, Removing(10), update), "");
  EXPECT_TRUE(update.removalLocalOnly);
  const size_t areaBefore = AreaFiles(net.Board(1).area.path).size();
  net.Round();
  EXPECT_EQ(AreaFiles(net.Board(1).area.path).size(), areaBefore) << "nothing sent";
  EXPECT_EQ(net.WallLines(1), Padded({}));
  EXPECT_EQ(net.WallLines(0), Padded({"from one"}));
}

TEST(WallSyncTest, AModeratorsRemovalHoldsOnEveryBoardThatTrustsTheModerator) {
  SharedWallTest net(3);
  const ftn::BoardKey mod = ftn::KeyFromSeed(std::string(32, 'm'));
  for (int i = 0; i < 2; ++i) {  // the third board does not know the moderator
    const std::string trust = ReadFile(net.Board(i).settings.trustPath);
    WriteFile(net.Board(i).settings.trustPath, trust + "moderator mod " + ftn::Hex(mod.publicKey) + "\n");
  }
  net.Post(0, "off topic");
  net.Round();
  ftn::RemovalRequest r = Removing(10, "off topic");
  r.moderator = "mod";
  r.moderatorKey = ftn::KeyFromSeed(std::string(32, 'n'));  // not the key the trust file lists
  ftn::WallUpdate update;
  net.Board(1).settings.now = net.now;
  EXPECT_NE(ftn::RemoveFromSharedWall(net.Board(1).settings, r, update).find("not in the trust file"), std::string::npos);
  r.moderatorKey = mod;
  ASSERT_EQ(ftn::RemoveFromSharedWall(net.Board(1).settings, r, update), "");
  EXPECT_FALSE(update.removalLocalOnly);
  net.TakeLog();
  net.Round();
  EXPECT_EQ(net.WallLines(0), Padded({}));
  EXPECT_EQ(net.WallLines(1), Padded({}));
  EXPECT_EQ(net.WallLines(2), Padded({"off topic"}));
  const std::vector<std::string> log = net.TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("moderator mod is unknown"), std::string::npos) << log[0];
}

TEST(WallSyncTest, ARemovalThatArrivesBeforeItsPostIsKept) {
  SharedWallTest net(2);
  ftn::Post post = PostOf("1:2/1", 40, net.now, "never shown");
  ftn::Post removal = PostOf("1:2/1", 41, net.now + 1, "never shown");
  removal.removes = "1:2/1:40";
  PutInArea(net.Board(1).area.path, SignedMessage(net.Board(0), removal));
  net.Post(1, "local");
  ASSERT_EQ(net.Sync(1), "");
  PutInArea(net.Board(1).area.path, SignedMessage(net.Board(0), post));
  ASSERT_EQ(net.Sync(1), "");
  EXPECT_EQ(net.WallLines(1), Padded({"local"}));
  EXPECT_EQ(Posts(net, 1).size(), 3u) << "post, removal and the local line all logged";
}

TEST(WallSyncTest, RefusesEachBadMessageWithOneLogLineAndChangesNothing) {
  SharedWallTest net(2);
  net.Post(1, "here first");
  ASSERT_EQ(net.Sync(1), "");
  net.TakeLog();
  const std::string history = net.History(1);
  const std::vector<std::string> wall = net.WallLines(1);
  const std::string area = net.Board(1).area.path;
  const TestBoard& one = net.Board(0);

  ftn::Post good = PostOf("1:2/1", 50, net.now, "x");
  ftn::Post wrongArea = good;
  wrongArea.area = "OTHER";
  ftn::Post unknown = PostOf("1:2/9", 1, net.now, "stranger");
  ftn::Post forged = PostOf("1:2/1", 51, net.now, "forged");
  std::string tampered = SignedMessage(one, good);
  tampered.replace(tampered.find("VL-LINE: eA=="), 13, "VL-LINE: eQ==");  // "x" made "y"
  ftn::Post otherBoardsRemoval = PostOf("1:2/1", 52, net.now, "");
  otherBoardsRemoval.removes = "1:2/2:7";
  const std::vector<std::string> bad = {
      "\x7f" "ELF\x02\x01\x01 not a message at all",                         // garbage
      std::string(ftn::kMaxStoredMessageSize + 1, 'M'),                       // oversized
      ftn::EncodeStoredMessage(ftn::Message{"Ann", "All", "hi", "", {}, {}, 0, {}, "a plain echomail message\r", {}, {}}),
      SignedMessage(one, wrongArea),                                         // wrong area
      SignedMessage(one, unknown, std::string(32, 'z')),                     // unknown board
      SignedMessage(one, forged, std::string(32, 'z')),                      // signed by another key
      tampered,                                                              // changed after signing
      SignedMessage(one, otherBoardsRemoval),                                // removes another board's post
  };
  for (const std::string& m : bad) PutInArea(area, m);
  ftn::SyncReport report;
  ASSERT_EQ(net.Sync(1, &report), "");
  EXPECT_EQ(report.refused, bad.size());
  EXPECT_EQ(report.imported, 0u);
  const std::vector<std::string> log = net.TakeLog();
  ASSERT_EQ(log.size(), bad.size());
  for (const char* expected : {"shorter", "oversized", "not a Vorlith post", "area OTHER", "unknown", "not 1:2/1's",
                               "signature does not match", "another board"}) {
    bool found = false;
    for (const std::string& line : log) found = found || line.find(expected) != std::string::npos;
    EXPECT_TRUE(found) << "no log line says " << expected;
  }
  EXPECT_EQ(net.History(1), history);
  EXPECT_EQ(net.WallLines(1), wall);
  EXPECT_EQ(AreaFiles(area).size(), bad.size() + 1) << "refused messages stay for the tosser";
}

TEST(WallSyncTest, TrustOnFirstUseLearnsAnUnknownBoardOnce) {
  SharedWallTest net(2);
  WriteFile(net.Board(1).settings.trustPath, "tofu on\n");
  net.Post(0, "hello stranger");
  net.Round();
  EXPECT_EQ(net.WallLines(1), Padded({"hello stranger"}));
  const std::vector<std::string> log = net.TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("trusted on first use"), std::string::npos) << log[0];
  const std::string trust = ReadFile(net.Board(1).settings.trustPath);
  EXPECT_NE(trust.find("board 1:2/1 " + ftn::Hex(net.Board(0).PublicKey())), std::string::npos) << trust;
  // Another key for the same board is now a forgery.
  PutInArea(net.Board(1).area.path, SignedMessage(net.Board(0), PostOf("1:2/1", 99, net.now, "imposter"), std::string(32, 'q')));
  ASSERT_EQ(net.Sync(1), "");
  EXPECT_EQ(net.WallLines(1), Padded({"hello stranger"}));
}

TEST(WallSyncTest, AFloodFromOneBoardIsHeldByItsRateLimit) {
  SharedWallTest net(2);
  WriteFile(net.Board(1).settings.trustPath,
            "board 1:2/1 " + ftn::Hex(net.Board(0).PublicKey()) + "\nlimit board 3 3600\n");
  net.Post(1, "a local line");
  for (int i = 0; i < 12; ++i) {
    net.now += 1;
    net.Post(0, "flood " + std::to_string(i), "Spammer" + std::to_string(i));
  }
  net.Round();
  EXPECT_EQ(net.WallLines(1), Padded({"a local line", "flood 0", "flood 1", "flood 2"}));
  EXPECT_EQ(Posts(net, 1).size(), 13u) << "held back, not lost";
}

TEST(WallSyncTest, AWallLockHeldByADoorMakesTheSyncGiveUpWithNothingChanged) {
  SharedWallTest net(1);
  net.Post(0, "waiting");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeldWriteLock lock(net.Board(0).wall.path + "/vorlith.lck");
    char c = lock.Held() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const std::string before = net.History(0);
  net.Board(0).settings.lockWaitMillis = 200;
  const std::string error = net.Sync(0);
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  EXPECT_EQ(net.History(0), before);
  EXPECT_TRUE(AreaFiles(net.Board(0).area.path).empty());
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  ::waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  net.Board(0).settings.lockWaitMillis = 2000;
  ASSERT_EQ(net.Sync(0), "");
  EXPECT_EQ(net.WallLines(0), Padded({"waiting"}));
}

TEST(WallSyncTest, ALineTakenOffBeforeTheWallWasSharedIsNeverSent) {
  SharedWallTest net(2);
  net.Post(0, "spam from the old days");
  history::Entry removal;
  removal.time = ftn::IsoTime(net.now);
  removal.user = "sysop";
  removal.bytes = "spam from the old days";
  removal.removed = 10;
  ASSERT_EQ(history::Append(net.Board(0).wall.path + "/vorlith.history.jsonl", removal), "");
  net.Post(0, "spam from the old days");  // the same words again, later: a post of its own
  net.Post(0, "a good line");
  net.Round();
  EXPECT_EQ(net.WallLines(1), Padded({"spam from the old days", "a good line"}));
  EXPECT_EQ(Posts(net, 0).size(), 2u);
  ftn::SyncStatus status;
  ASSERT_EQ(ftn::ReadSyncStatus(net.Board(0).settings, status), "");
  EXPECT_EQ(status.waiting, 0u);
}

// The status reads the history as it goes: lines that are no entry and a
// last line cut off count for nothing, a door's line not yet numbered waits.
TEST(WallSyncTest, TheStatusCountsWhatWaitsAndWhatEachBoardSentPastDamagedLines) {
  SharedWallTest net(2);
  net.Post(1, "one from two");
  net.Post(1, "another from two");
  net.Round();
  net.Post(0, "not yet numbered");
  const std::string history = net.Board(0).wall.path + "/vorlith.history.jsonl";
  WriteFile(history, ReadFile(history) + "{no entry\n" + std::string(70 * 1024, 'x') + "\n{\"time\":");
  ftn::SyncStatus status;
  ASSERT_EQ(ftn::ReadSyncStatus(net.Board(0).settings, status), "");
  EXPECT_EQ(status.waiting, 1u);
  ASSERT_EQ(status.boards.size(), 1u);
  const ftn::BoardSeen& two = status.boards[net.Board(1).settings.board];
  EXPECT_EQ(two.posts, 2u);
  EXPECT_GT(two.lastTime, 0);
  ASSERT_EQ(net.Sync(0), "");
  ASSERT_EQ(ftn::ReadSyncStatus(net.Board(0).settings, status), "");
  EXPECT_EQ(status.waiting, 0u) << "numbered and sent";
}

TEST(WallSyncTest, AWallWithNoPostsYetIsLeftAsItIs) {
  SharedWallTest net(1);
  WriteFile(net.Board(0).wall.path + "/vorlith.dat", "an old line\r\n");
  ASSERT_EQ(net.Sync(0), "");
  EXPECT_EQ(ReadFile(net.Board(0).wall.path + "/vorlith.dat"), "an old line\r\n");
}

TEST(WallSyncTest, AKeyOthersMayReadIsRefused) {
  SharedWallTest net(1);
  ::chmod(net.Board(0).settings.keyPath.c_str(), 0644);
  net.Post(0, "x");
  const std::string error = net.Sync(0);
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  EXPECT_TRUE(AreaFiles(net.Board(0).area.path).empty());
}

}  // namespace
}  // namespace testsupport

namespace testsupport {
namespace {

TEST(WallSyncTest, AWallFileThatIsALinkIsRefusedNotFollowed) {
  SharedWallTest net(1);
  ScratchDir elsewhere;
  const std::string target = elsewhere.path + "/precious";
  WriteFile(target, "keep me\r\n");
  std::filesystem::create_symlink(target, net.Board(0).wall.path + "/vorlith.dat");
  net.Post(0, "a line");
  const std::string error = net.Sync(0);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(target), "keep me\r\n");
}

}  // namespace
}  // namespace testsupport
