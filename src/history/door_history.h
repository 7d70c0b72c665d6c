// The door's side of the history: what a node records when the wall takes a
// caller's line. The program that runs the door hangs RecordStoredLine on the
// wall's store (wall::LineStoring) when VORLITH_HISTORY is on, which calls it
// under the wall lock before the wall file is replaced.
#pragma once

#include <string_view>

namespace history {

// Appends the line, the node number, the caller's UserName and the time to
// vorlith.history.jsonl beside the wall, flushed to disk. The wall is the
// door's own output and the history is not: a history that cannot be written
// is one line for the sysop on the local console, and the store goes on.
void RecordStoredLine(std::string_view line);

}  // namespace history
