// The history's listings, written as the history is read from its end: memory
// stays at a block, a line and the output's buffer whatever the file's size,
// and the newest entries cost only their own bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_scan.h"
#include "node/pending_file.h"

namespace node {

// Where a command's text goes: standard output, or the file --output names,
// replaced whole (node/pending_file.h) once all of it is written. A symbolic
// link at that name is refused: the page is written where cron and the web
// server meet.
class Delivery {
 public:
  Delivery(const std::optional<std::string>& output, const std::string& absoluteOutput);
  void Write(std::string_view text);
  // Everything out: the file put in place. A FileFailure when it cannot be.
  void Finish();

 private:
  void Flush();
  std::optional<PendingFile> file_;
  std::string buffer_;
};

// The history at `path` newest first, each entry to `take` until it wants no
// more; a FileFailure when the file cannot be read. Damaged lines read are
// noted on standard error with `noteDamaged`.
void ScanNewestFirst(const std::string& path, const history::EntryVisitor& take, bool noteDamaged);

// The newest posts the public page shows, at most `limit`.
std::vector<history::Entry> NewestPublicPosts(const std::string& path, size_t limit);

// The listing of `vorlith-node history`: the newest `last` entries in
// `format` (text, json, html: the public posts only).
void WriteHistoryListing(const std::string& path, const std::string& format, size_t last, Delivery& out);

}  // namespace node
