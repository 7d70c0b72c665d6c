// The shared wall on a loopback FTN network: each board of an FtnNetwork with
// its wall directory, a fixed key and a trust file naming every other board,
// synced by the real `vorlith-node sync` as a board's cron runs it, its posts
// stored as the door stores them (or by real doors), its mail carried by the
// real binkd and crashmail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/post.h"
#include "support/ftn_network.h"
#include "support/program_run.h"

namespace testsupport {

class WallNetwork {
 public:
  // A hub and a board for each entry (true: its area a JAM base), below `root`.
  WallNetwork(const std::string& root, const std::vector<bool>& jamBoards);

  std::string Start() { return net.Start(); }

  // A door on board `i` stores `line` at UTC time `time`, as the door writes
  // its history entry (the board's clock is the door's).
  void Post(size_t i, const std::string& line, int64_t time, const std::string& user = "Ann", int node = 1);

  // vorlith-node sync on board `i`, its environment the board's settings.
  ProgramRun Sync(size_t i);
  // `vorlith-node ARGS...` with board `i`'s settings.
  ProgramRun NodeTool(size_t i, const std::vector<std::string>& args);
  // Every online board syncs, the mail goes round, every online board syncs
  // again; "" or the first failure with its output.
  std::string Round();

  std::vector<std::string> WallLines(size_t i) const;  // vorlith.dat's lines
  std::vector<ftn::Post> Posts(size_t i) const;         // the history's posts
  std::string History(size_t i) const;
  std::string Seed(size_t i) const;  // board i's key seed, 32 bytes

  // A message signed as `p` by the key of `seed`, stored in board `i`'s area
  // for its tosser to send, as another program on that board might.
  std::string SendFrom(size_t i, const ftn::Post& p, const std::string& seed);
  std::string SendRaw(size_t i, const ftn::Message& m);

  FtnNetwork net;
};

// The lines padded to the wall's ten as the sync writes an emptier wall.
std::vector<std::string> Padded(std::vector<std::string> lines);

}  // namespace testsupport
