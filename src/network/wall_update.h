// The sync's one step under the wall's lock, kept short (a door storing its
// line waits for it): the door's new lines in the history are numbered and
// signed, the posts received are added unless the log holds them already, a
// sysop's removal is added, and vorlith.dat is rewritten from the merged
// posts when its ten lines change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "network/board_key.h"
#include "network/sync_settings.h"
#include "network/sync_state.h"
#include "network/trust_file.h"
#include "network/wall_order.h"

namespace ftn {

// A sysop taking wall line `line` (1: the top) off a shared wall.
struct RemovalRequest {
  int line = 0;
  std::string who;
  std::string why;
  // A removal by one of the network's moderators, signed by the moderator's
  // key (which this board's trust file must list under that name).
  std::string moderator;
  BoardKey moderatorKey;
};

struct WallUpdate {
  std::vector<LoggedPost> imports;
  std::optional<RemovalRequest> removal;
  // Out: every post of the log after the update, oldest first.
  std::vector<LoggedPost> log;
  // Out: what the removal took ("" when it was this board's own post, sent
  // to the network; else it holds on this board only).
  std::string removedId;
  bool removalLocalOnly = false;
};

std::string UpdateWall(const SyncSettings& settings, const BoardKey& key, const TrustRules& rules, SyncState& state,
                       WallUpdate& update, SyncReport& report);

// vorlith.dat's bytes for a choice of posts: ten lines, blanks first where
// fewer than ten posts are shown (as a new wall), each ended by CR LF.
std::string WallBytes(const std::vector<LoggedPost>& log, const WallChoice& choice);

}  // namespace ftn
