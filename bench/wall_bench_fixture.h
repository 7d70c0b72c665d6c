// What the shared wall's benchmarks set up alike: throw-away directories, a
// board's sync settings with its key, the network's signed posts and the
// board's own door lines.
#pragma once

#include <cstdint>
#include <string>

#include "network/board_key.h"
#include "network/post_message.h"
#include "network/wall_sync.h"

namespace bench {

inline constexpr int kWallPosts = 10000;
inline constexpr int64_t kWallStart = 1798117509;

// A fresh directory under the temporary one, removed with all it holds.
struct TempDir {
  explicit TempDir(const char* prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;  // empty when it could not be made
};

void WriteBytes(const std::string& path, const std::string& bytes);

// Board `name` with its wall in `wallDir`, its area `area`, and a key from a
// seed of 32 `seed` bytes written beside the wall; the clock just past the posts.
ftn::SyncSettings WallBoard(const std::string& wallDir, const std::string& area, const std::string& name, char seed);

// The network's post number `i` (from 0) of board `origin`, signed with `key`.
ftn::Message NetworkPost(const std::string& origin, int i, const ftn::BoardKey& key);

// kWallPosts door lines of the board's own, not yet numbered, as its history.
void FillBoardHistory(const std::string& wallDir);

}  // namespace bench
