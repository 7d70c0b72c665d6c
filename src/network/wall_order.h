// Which posts the shared wall shows: of the posts no valid removal took and
// no block or rate limit holds back, the ten highest in the order (time,
// board, seq). A removal counts when signed by the post's own board or by one
// of the network's moderators, whichever arrives first, the post or its
// removal; a removal made on this board for this board only counts here. A
// post's time further ahead of its receipt than the allowed skew counts as its
// receipt. Every board that holds the same posts and rules shows the same wall.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "network/post.h"
#include "network/trust_file.h"

namespace ftn {

struct LoggedPost {
  Post post;
  int64_t received = 0;    // when this board had it (its own posts: their time)
  bool localOnly = false;  // a removal for this board's wall only
};

struct WallChoice {
  std::vector<size_t> shown;  // indexes into the log, oldest first
  size_t removed = 0, blocked = 0, limited = 0;
};

// The time a post is ordered by.
int64_t OrderTime(const LoggedPost& p, int64_t skew);

WallChoice ChooseWall(const std::vector<LoggedPost>& log, const TrustRules& rules, const std::string& ownBoard,
                      size_t lines = 10);

}  // namespace ftn
