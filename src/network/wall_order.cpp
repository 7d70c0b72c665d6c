#include "network/wall_order.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace ftn {

namespace {

bool RemovalCounts(const LoggedPost& r, const TrustRules& rules, const std::string& ownBoard) {
  if (r.localOnly) return r.post.origin == ownBoard;
  if (!r.post.moderator.empty()) return rules.moderators.count(r.post.moderator) > 0;
  std::string origin;
  uint64_t seq = 0;
  return ParseId(r.post.removes, origin, seq) && origin == r.post.origin;
}

bool Blocked(const Post& p, const TrustRules& rules) {
  return rules.blockedBoards.count(p.origin) > 0 || rules.blockedUsers.count({p.origin, p.user}) > 0;
}

// A sliding window of the times a key's accepted posts were made at.
class Window {
 public:
  explicit Window(RateLimit limit) : limit_(limit) {}
  // Times arrive in order: those that left the window go for good.
  bool Room(const std::string& key, int64_t t) {
    std::deque<int64_t>& times = times_[key];
    while (!times.empty() && times.front() <= t - limit_.seconds) times.pop_front();
    return static_cast<int>(times.size()) < limit_.count;
  }
  void Take(const std::string& key, int64_t t) { times_[key].push_back(t); }

 private:
  RateLimit limit_;
  std::unordered_map<std::string, std::deque<int64_t>> times_;
};

}  // namespace

int64_t OrderTime(const LoggedPost& p, int64_t skew) {
  return p.post.time > p.received + skew ? p.received : p.post.time;
}

WallChoice ChooseWall(const std::vector<LoggedPost>& log, const TrustRules& rules, const std::string& ownBoard,
                      size_t lines) {
  WallChoice choice;
  std::unordered_set<std::string> removedIds, seen;
  for (const LoggedPost& p : log)
    if (p.post.IsRemoval() && RemovalCounts(p, rules, ownBoard)) removedIds.insert(p.post.removes);

  struct Candidate {
    int64_t time;
    const std::string* origin;
    uint64_t seq;
    size_t index;
  };
  std::vector<Candidate> live;
  live.reserve(log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    const Post& p = log[i].post;
    if (p.IsRemoval() || !seen.insert(p.Id()).second) continue;
    if (removedIds.count(p.Id())) ++choice.removed;
    else if (Blocked(p, rules)) ++choice.blocked;
    else live.push_back({OrderTime(log[i], rules.skew), &p.origin, p.seq, i});
  }
  std::sort(live.begin(), live.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.time, *a.origin, a.seq) < std::tie(b.time, *b.origin, b.seq);
  });
  Window boards(rules.boardLimit), users(rules.userLimit);
  std::vector<size_t> passed;
  for (const Candidate& c : live) {
    const Post& p = log[c.index].post;
    // A post held back by either limit counts in neither.
    const std::string userKey = p.origin + '\n' + p.user;
    const bool boardRoom = boards.Room(p.origin, c.time), userRoom = users.Room(userKey, c.time);
    if (boardRoom && userRoom) {
      boards.Take(p.origin, c.time);
      users.Take(userKey, c.time);
      passed.push_back(c.index);
    } else {
      ++choice.limited;
    }
  }
  const size_t from = passed.size() > lines ? passed.size() - lines : 0;
  choice.shown.assign(passed.begin() + static_cast<long>(from), passed.end());
  return choice;
}

}  // namespace ftn
