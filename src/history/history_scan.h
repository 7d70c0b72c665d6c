// Reading the history without holding it: each entry is handed over as it is
// read, oldest first from the start of the file or newest first from its end,
// and the reader stops as soon as it has what it wants. Memory stays at a
// block and one line whatever the file's size; from the end, the newest
// entries cost only their own bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "history/history_file.h"

namespace history {

// No entry the door writes comes near this; a longer line is not one of ours.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// Takes one entry; false when it wants no more.
using EntryVisitor = std::function<bool(Entry&&)>;

struct ScanResult {
  size_t damaged = 0;   // complete lines read that are not entries
  bool cutOff = false;  // a last line without its line end was left out
  std::string error;    // "" or why the file could not be read
};

// Every entry from the oldest on; a missing file is an empty history.
ScanResult ForEachEntry(const std::string& path, const EntryVisitor& take);
// Only the lines that hold `word` decoded, for a quick look through a long
// history (the removals of it, say): other lines are passed over, whole or not.
ScanResult ForEachEntryMentioning(const std::string& path, std::string_view word, const EntryVisitor& take);
// Every entry from the newest back, read from the end of the file.
ScanResult ForEachNewestFirst(const std::string& path, const EntryVisitor& take);

}  // namespace history
