// An echomail area kept as a directory of stored messages, NNN.MSG, the way
// standalone tossers toss into and scan out of one. A message's position is
// its number. Each message that cannot be read is one log line and skipped.
#pragma once

#include <string>

#include "network/area_store.h"

namespace ftn {

// Messages of 64 KiB at most, this many at a time: a full area costs a
// bounded amount of memory.
inline constexpr size_t kMaxMessagesPerRead = 4096;

class MsgArea : public AreaStore {
 public:
  explicit MsgArea(std::string dir) : dir_(std::move(dir)) {}

  // The messages numbered `from` and up, at most kMaxMessagesPerRead of them
  // (the caller reads on from `next`). When the area's numbers all lie below
  // `from` (a tosser renumbered or purged it), reads it from the start.
  std::string ReadFrom(uint64_t from, std::vector<Message>& out, uint64_t& next, size_t& skipped) override;

  // Stores `m` as the next number, marked Local and not Sent. The file is
  // written under a name no scanner reads and linked to its number when whole.
  std::string Add(const Message& m) override;

  // One flush of the file system the area is on, for every message added.
  std::string Flush() override;

 private:
  std::string dir_;
  uint64_t next_ = 0;  // the number to try first (0: look in the directory)
  bool unflushed_ = false;
};

struct StoredFile {
  uint64_t number;
  std::string name;  // as it stands in the directory
};
// The area's NNN.MSG files (any case), by number; "" or the error.
std::string ListMessageFiles(const std::string& dir, std::vector<StoredFile>& files);

}  // namespace ftn
