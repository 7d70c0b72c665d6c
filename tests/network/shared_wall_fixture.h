// Boards of a shared wall for the sync's tests: each a wall directory with a
// fixed key and a message area of its own, and a "network" the test runs by
// copying the messages one board's sync left in its area into the others'
// areas, as their tossers would.
#pragma once

#include <string>
#include <vector>

#include "network/post.h"
#include "network/post_log.h"
#include "network/sync_settings.h"
#include "support/door_process.h"

namespace testsupport {

// The posts of the history at `path`, oldest first; "" or what went wrong.
std::string ReadPosts(const std::string& path, std::vector<ftn::LoggedPost>& posts);

struct TestBoard {
  std::string name;  // e.g. 1:2/1
  std::string seed;  // 32 bytes
  ScratchDir wall, area;
  ftn::SyncSettings settings;
  std::string PublicKey() const;
};

class SharedWallTest {
 public:
  // `count` boards 1:2/1, 1:2/2, ... each trusting all the others.
  explicit SharedWallTest(int count, int64_t start = 1798117509);
  ~SharedWallTest();

  TestBoard& Board(int i) { return *boards_[static_cast<size_t>(i)]; }
  // A door on board `i` stores `line` at the current time.
  void Post(int i, const std::string& line, const std::string& user = "Ann", int node = 1);
  // One sync of board `i` at the current time; "" or its error.
  std::string Sync(int i, ftn::SyncReport* report = nullptr);
  // Board `from`'s tosser: its new local messages go into every other board's area.
  void Deliver(int from);
  // Every board syncs, every board's messages go out, every board syncs again.
  void Round();
  std::vector<std::string> WallLines(int i);  // vorlith.dat's lines
  std::string History(int i);
  // The lines the network log printed since the last call.
  std::vector<std::string> TakeLog();
  int64_t now;

 private:
  std::vector<TestBoard*> boards_;
  std::vector<std::string> log_;
};

// A message file in `area` with the next free number.
void PutInArea(const std::string& area, const std::string& bytes);
// The numbered message files of an area, lowest first.
std::vector<std::string> AreaFiles(const std::string& area);

}  // namespace testsupport
