// vorlith-node sync: one exchange of the board's wall with the network.
// The area is read first and its messages checked, without the wall's lock;
// then, under the lock, the log is updated and the wall rewritten
// (wall_update.h); then the board's new posts and removals are sent into the
// area, and the state kept for the next run. A door storing its line waits
// at most for the middle step, never for the network.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "network/sync_settings.h"
#include "network/wall_update.h"

namespace ftn {

// The board's key, read (or made on first use, with a log line giving its
// public half) from settings.keyPath.
std::string LoadKeyFor(const SyncSettings& settings, BoardKey& key);

std::string RunSync(const SyncSettings& settings, SyncReport& report);

// The removal of wall line `request.line` by the sysop, signed by the board;
// sent at the next sync when it removes a post of this board's own.
std::string RemoveFromSharedWall(const SyncSettings& settings, const RemovalRequest& request, WallUpdate& update);

struct BoardSeen {
  size_t posts = 0;
  int64_t lastTime = 0;
};

struct SyncStatus {
  SyncState state;
  size_t waiting = 0;  // the board's posts not yet sent (numbered or not)
  std::map<std::string, BoardSeen> boards;
};

std::string ReadSyncStatus(const SyncSettings& settings, SyncStatus& status);

}  // namespace ftn
