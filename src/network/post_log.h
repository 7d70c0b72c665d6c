// The history file as the log of the shared wall's posts: each entry with an
// id is a post (or removal) of some board; an entry the door appended has no
// id until the sync numbers and signs it. The log is kept line for line: a
// line that is no entry stays as it was.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "history/history_file.h"
#include "network/wall_order.h"

namespace ftn {

// The post an entry with an id holds; false for an entry without one, or
// whose fields are no post.
bool EntryToPost(const history::Entry& e, LoggedPost& out);

// The entry that records `p` (with its receipt when it came from elsewhere).
history::Entry PostToEntry(const LoggedPost& p, bool fromElsewhere);

// True for an entry the door or the tool wrote that the sync has to number:
// a line the wall took, not yet numbered (a removal of a board's own wall,
// with its line number and no post id, is no post of the network).
bool AwaitsNumber(const history::Entry& e);

// The door's lines a sysop took off the board's own wall before it was
// shared (a later entry with `removed` and the same bytes): they stay out of
// the network, never numbered nor sent.
class TakenOffBefore {
 public:
  // Each entry in the history's order, its index counting from 0.
  void See(size_t index, const history::Entry& e);
  // True when the line the door wrote at `index` was taken off later.
  bool TakenOff(size_t index, const std::string& bytes) const;

 private:
  std::unordered_map<std::string, size_t> lastRemoval_;  // bytes -> index
};

struct LogLines {
  std::vector<std::string> lines;  // complete lines, without their line ends
  bool cutOff = false;             // a last line without its end was left out
};

// The history at `path` (a missing file is empty); "" or what went wrong.
std::string ReadLogLines(const std::string& path, LogLines& log);

}  // namespace ftn
