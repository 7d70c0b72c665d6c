// Four boards whose clocks stand 30 s apart post 40 lines and remove 4 of
// them; the network delivers each post to each other board after 0 to 600 s,
// and doubles 30% of deliveries. Once everything has arrived, every board
// shows the same ten lines, and they are the ten a board holding every post
// from the start would show. Fixed seeds, so every run is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "network/wall_order.h"

namespace {

using ftn::LoggedPost;

constexpr int kBoards = 4, kPosts = 40, kRemovals = 4;

struct Delivery {
  int64_t at;  // true time of arrival
  int board;
  LoggedPost post;
};

struct Traffic {
  std::vector<std::vector<LoggedPost>> logs;  // each board's, in arrival order
  std::vector<LoggedPost> everything;
};

std::string Board(int b) { return "1:2/" + std::to_string(b + 1); }

Traffic Simulate(unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
  const int64_t start = 1798117509;
  std::vector<int64_t> offset(kBoards);
  for (int b = 0; b < kBoards; ++b) offset[b] = 30 * b;  // each board's clock ahead of the one before
  std::vector<uint64_t> seq(kBoards, 0);
  std::vector<Delivery> deliveries;
  Traffic run;
  run.logs.resize(kBoards);
  auto send = [&](int from, int64_t at, LoggedPost p) {
    run.everything.push_back(p);
    deliveries.push_back({at, from, p});  // its own board has it at once
    for (int to = 0; to < kBoards; ++to) {
      if (to == from) continue;
      const int copies = uniform(0, 99) < 30 ? 2 : 1;
      for (int c = 0; c < copies; ++c) deliveries.push_back({at + uniform(0, 600), to, p});
    }
  };
  std::vector<std::pair<int64_t, LoggedPost>> posted;  // true time, post
  for (int i = 0; i < kPosts; ++i) {
    const int b = static_cast<int>(uniform(0, kBoards - 1));
    const int64_t at = start + uniform(0, 3600);
    LoggedPost p;
    p.post.origin = Board(b);
    p.post.seq = ++seq[b];
    p.post.time = at + offset[b];
    p.post.user = "user" + std::to_string(uniform(0, 9));
    p.post.bytes = "line " + std::to_string(i);
    posted.push_back({at, p});
    send(b, at, p);
  }
  for (int r = 0; r < kRemovals; ++r) {
    const auto& [at, target] = posted[static_cast<size_t>(uniform(0, kPosts - 1))];
    const int b = target.post.origin.back() - '1';
    const int64_t when = at + uniform(0, 900);
    LoggedPost removal;
    removal.post.origin = target.post.origin;
    removal.post.seq = ++seq[b];
    removal.post.time = when + offset[b];
    removal.post.removes = target.post.Id();
    send(b, when, removal);
  }
  std::stable_sort(deliveries.begin(), deliveries.end(), [](const Delivery& a, const Delivery& b) { return a.at < b.at; });
  for (Delivery& d : deliveries) {
    d.post.received = d.at + offset[d.board];  // on the receiving board's clock
    run.logs[d.board].push_back(d.post);
  }
  for (LoggedPost& p : run.everything) p.received = p.post.time;
  return run;
}

std::vector<std::string> Wall(const std::vector<LoggedPost>& log, const std::string& own) {
  std::vector<std::string> lines;
  for (size_t i : ftn::ChooseWall(log, ftn::TrustRules{}, own).shown) lines.push_back(log[i].post.bytes);
  return lines;
}

// The last ten posts to arrive that no removal seen so far took: what a wall
// ordered by arrival would show.
std::vector<std::string> ArrivalWall(const std::vector<LoggedPost>& log) {
  std::vector<std::string> lines, removed;
  for (const LoggedPost& p : log) {
    if (p.post.IsRemoval()) {
      removed.push_back(p.post.removes);
      continue;
    }
    if (std::find(removed.begin(), removed.end(), p.post.Id()) == removed.end() &&
        std::find(lines.begin(), lines.end(), p.post.bytes) == lines.end())
      lines.push_back(p.post.bytes);
  }
  if (lines.size() > 10) lines.erase(lines.begin(), lines.end() - 10);
  return lines;
}

TEST(WallSimulationTest, EveryBoardShowsTheSameTenLinesOnceTrafficStops) {
  int arrivalAgreed = 0;
  constexpr unsigned kRuns = 1000;
  for (unsigned seed = 1; seed <= kRuns; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Traffic run = Simulate(seed);
    const std::vector<std::string> truth = Wall(run.everything, "none");
    ASSERT_EQ(truth.size(), 10u);
    bool arrivalSame = true;
    for (int b = 0; b < kBoards; ++b) {
      ASSERT_EQ(Wall(run.logs[b], Board(b)), truth) << "board " << b;
      arrivalSame = arrivalSame && ArrivalWall(run.logs[b]) == ArrivalWall(run.logs[0]);
    }
    arrivalAgreed += arrivalSame;
  }
  // The same traffic ordered by arrival leaves the boards apart: the
  // simulation is hard enough to tell a wrong rule.
  EXPECT_LT(arrivalAgreed, static_cast<int>(kRuns / 10));
}

}  // namespace
