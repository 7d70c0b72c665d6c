// Which posts the shared wall shows: the order (time, board, seq), removals
// by the post's board or a moderator and no one else, whichever arrives
// first, a time far ahead of its receipt clamped, blocks and rate limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/wall_order.h"

namespace {

using ftn::LoggedPost;

LoggedPost P(const std::string& origin, uint64_t seq, int64_t time, const std::string& user = "u") {
  LoggedPost p;
  p.post.origin = origin;
  p.post.seq = seq;
  p.post.time = time;
  p.post.user = user;
  p.post.bytes = origin + "#" + std::to_string(seq);
  p.received = time;
  return p;
}

LoggedPost Removal(const std::string& origin, uint64_t seq, const std::string& target, const std::string& moderator = "") {
  LoggedPost r = P(origin, seq, 5000);
  r.post.removes = target;
  r.post.moderator = moderator;
  return r;
}

std::vector<std::string> Shown(const std::vector<LoggedPost>& log, const ftn::TrustRules& rules = {},
                               const std::string& own = "1:2/1", size_t lines = 10) {
  std::vector<std::string> shown;
  for (size_t i : ftn::ChooseWall(log, rules, own, lines).shown) shown.push_back(log[i].post.bytes);
  return shown;
}

TEST(WallOrderTest, OrdersByTimeThenBoardThenNumberWhateverTheArrival) {
  const std::vector<LoggedPost> log = {P("1:2/2", 1, 200), P("1:2/1", 9, 200), P("1:2/1", 3, 200), P("1:2/3", 1, 100)};
  EXPECT_EQ(Shown(log), (std::vector<std::string>{"1:2/3#1", "1:2/1#3", "1:2/1#9", "1:2/2#1"}));
  std::vector<LoggedPost> reversed(log.rbegin(), log.rend());
  EXPECT_EQ(Shown(reversed), Shown(log));
}

TEST(WallOrderTest, ShowsTheTenHighest) {
  std::vector<LoggedPost> log;
  for (int i = 0; i < 25; ++i) log.push_back(P("b" + std::to_string(i % 5), static_cast<uint64_t>(i), 1000 - i));
  ftn::TrustRules rules;
  rules.boardLimit = rules.userLimit = {1000, 3600};
  const std::vector<std::string> shown = Shown(log, rules);
  ASSERT_EQ(shown.size(), 10u);
  EXPECT_EQ(shown.front(), "b4#9");   // time 991
  EXPECT_EQ(shown.back(), "b0#0");    // time 1000
}

TEST(WallOrderTest, ARemovalCountsOnlyFromThePostsBoardOrAModerator) {
  ftn::TrustRules rules;
  rules.moderators["mod"] = std::string(32, 'k');
  struct Case {
    const char* what;
    LoggedPost removal;
    bool holds;
  };
  const Case cases[] = {
      {"its own board", Removal("1:2/2", 7, "1:2/2:1"), true},
      {"another board", Removal("1:2/3", 7, "1:2/2:1"), false},
      {"a known moderator", Removal("1:2/3", 7, "1:2/2:1", "mod"), true},
      {"an unknown moderator", Removal("1:2/3", 7, "1:2/2:1", "stranger"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The removal before its post, and after it.
    for (bool first : {true, false}) {
      std::vector<LoggedPost> log = {P("1:2/2", 1, 100), P("1:2/1", 1, 50)};
      log.insert(first ? log.begin() : log.end(), c.removal);
      const std::vector<std::string> expected =
          c.holds ? std::vector<std::string>{"1:2/1#1"} : std::vector<std::string>{"1:2/1#1", "1:2/2#1"};
      EXPECT_EQ(Shown(log, rules), expected);
    }
  }
}

TEST(WallOrderTest, ALocalRemovalHoldsOnlyOnTheBoardThatMadeIt) {
  LoggedPost hide = Removal("1:2/1", 8, "1:2/2:1");
  hide.localOnly = true;
  const std::vector<LoggedPost> log = {P("1:2/2", 1, 100), hide};
  EXPECT_TRUE(Shown(log, {}, "1:2/1").empty());
  EXPECT_EQ(Shown(log, {}, "1:2/3"), std::vector<std::string>{"1:2/2#1"});
}

TEST(WallOrderTest, APostDeliveredTwiceShowsOnce) {
  const std::vector<LoggedPost> log = {P("1:2/2", 1, 100), P("1:2/2", 1, 100), P("1:2/2", 2, 110)};
  EXPECT_EQ(Shown(log), (std::vector<std::string>{"1:2/2#1", "1:2/2#2"}));
}

TEST(WallOrderTest, ATimeFarAheadOfItsReceiptCountsAsTheReceipt) {
  ftn::TrustRules rules;
  rules.skew = 300;
  LoggedPost future = P("1:2/9", 1, 1000000);  // "posted" days ahead
  future.received = 1000;
  LoggedPost nearFuture = P("1:2/8", 1, 1250);  // within the skew: its own time
  nearFuture.received = 1000;
  const std::vector<LoggedPost> log = {future, nearFuture, P("1:2/1", 1, 1100), P("1:2/1", 2, 900)};
  EXPECT_EQ(Shown(log, rules), (std::vector<std::string>{"1:2/1#2", "1:2/9#1", "1:2/1#1", "1:2/8#1"}));
}

TEST(WallOrderTest, BlockedBoardsAndAuthorsStayOff) {
  ftn::TrustRules rules;
  rules.blockedBoards = {"1:2/66"};
  rules.blockedUsers = {{"1:2/2", "Troll"}};
  const std::vector<LoggedPost> log = {P("1:2/66", 1, 100), P("1:2/2", 1, 110, "Troll"), P("1:2/3", 1, 120, "Troll"),
                                       P("1:2/2", 2, 130, "Ann")};
  const ftn::WallChoice choice = ftn::ChooseWall(log, rules, "1:2/1");
  EXPECT_EQ(Shown(log, rules), (std::vector<std::string>{"1:2/3#1", "1:2/2#2"}));
  EXPECT_EQ(choice.blocked, 2u);
}

TEST(WallOrderTest, RateLimitsHoldEachBoardAndEachAuthorInASlidingWindow) {
  ftn::TrustRules rules;
  rules.boardLimit = {3, 100};
  rules.userLimit = {2, 100};
  std::vector<LoggedPost> log = {
      P("A", 1, 0, "x"),  P("A", 2, 10, "x"), P("A", 3, 20, "x"),  // x's third: over its limit
      P("A", 4, 30, "y"), P("A", 5, 40, "y"),                      // A's fourth: over the board's
      P("A", 6, 101, "z"),                                         // the window moved past 0 only
      P("B", 1, 5, "x"),  P("B", 2, 15, "x"),                      // another board's x: its own limits
  };
  const ftn::WallChoice choice = ftn::ChooseWall(log, rules, "own");
  EXPECT_EQ(Shown(log, rules), (std::vector<std::string>{"A#1", "B#1", "A#2", "B#2", "A#4", "A#6"}));
  EXPECT_EQ(choice.limited, 2u);
}

}  // namespace
