// What one board's sync works with: its wall directory, its name on the
// network, the area its posts travel in, and where its key and trust file
// lie. The node tool fills it from VORLITH_BOARD, VORLITH_AREA,
// VORLITH_AREA_TAG, VORLITH_KEY and VORLITH_TRUST.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ftn {

struct SyncSettings {
  std::string wallDir;
  std::string board;               // e.g. 1:2/3
  std::string area;                // a message directory, or jam:PATH
  std::string areaTag = "VORLITH"; // the echomail area's tag
  std::string keyPath;             // the board's secret key (mode 0600)
  std::string trustPath;           // the sysop's trust file
  int64_t now = 0;                 // seconds since 1970, UTC
  int lockWaitMillis = 30000;
};

// What a run did, for its summary line.
struct SyncReport {
  size_t read = 0;        // messages read from the area
  size_t imported = 0;    // new posts from other boards
  size_t duplicates = 0;  // posts the log already held
  size_t refused = 0;     // messages refused (each with its log line)
  size_t numbered = 0;    // the board's new posts numbered and signed
  size_t exported = 0;    // posts sent into the area
  bool wallRewritten = false;
};

}  // namespace ftn
