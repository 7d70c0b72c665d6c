// Where a board's echomail area lives: the messages the tosser has tossed into
// it and the ones the board leaves there for the tosser to scan out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/ftn_message.h"

namespace ftn {

class AreaStore {
 public:
  virtual ~AreaStore() = default;

  // The messages from position `from` on (0: the first), oldest first, and in
  // `next` the position to read from next time. A message that cannot be read
  // is skipped and counted in `skipped`. Returns "" or what went wrong.
  virtual std::string ReadFrom(uint64_t from, std::vector<Message>& out, uint64_t& next,
                               size_t& skipped) = 0;

  // Adds one message for the tosser to scan out (a local message, not yet sent).
  // Returns "" or what went wrong.
  virtual std::string Add(const Message& m) = 0;

  // Makes every message added so far durable. A store may hold its writes in
  // the system's cache until then, so that adding many is not a disk flush
  // each; the sync calls it before it counts the messages as sent.
  virtual std::string Flush() { return {}; }
};

}  // namespace ftn
