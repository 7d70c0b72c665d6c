// Whether a visit stored the caller's line, for the visit's log line: with
// the history on, an entry of the visit's node appended to
// vorlith.history.jsonl while the door ran; with it off, a wall that changed.
// (Another door storing on the same node number at the same moment would
// count too.)
#pragma once

#include <cstdint>
#include <string>

namespace node {

class StoreWatch {
 public:
  // Notes the files as they are before the door runs.
  StoreWatch(const std::string& wallDir, bool historyOn);
  // After the door has run.
  bool Stored(int node) const;

 private:
  std::string wallDir_;
  bool historyOn_;
  uint64_t historySize_ = 0;
  std::string wallBefore_;
};

}  // namespace node
