// What the sync remembers between runs, in vorlith.sync.json beside the wall:
// the last number it gave a post (so a history restored from a backup, or
// rewritten, never makes the board number two posts alike), how far it has
// read the area, the last of its own posts it has sent, and when it last
// sent and received.
#pragma once

#include <cstdint>
#include <string>

namespace ftn {

inline constexpr const char* kSyncStateName = "vorlith.sync.json";

struct SyncState {
  uint64_t seq = 0;          // the last number given
  uint64_t areaNext = 0;     // the area's position to read from
  uint64_t exportedSeq = 0;  // the board's posts up to this number are sent
  std::string lastExport;    // UTC, ISO 8601, or ""
  std::string lastImport;
};

// A missing file is the state of a first run; "" or what went wrong.
std::string ReadSyncState(const std::string& wallDir, SyncState& state);
std::string WriteSyncState(const std::string& wallDir, const SyncState& state);

}  // namespace ftn
