// The wall's history file as every reader reads it and the next store appends
// to it, whatever it holds (a crash's cut-off line, a hand edit, garbage).
// Reading never fails on content; every entry read encodes to a line that
// decodes to the same entry; the line a reader leaves out at the end is exactly
// a last line without its end; and an append after any content leaves a file
// whose complete lines are the old ones plus the new entry, read back exactly.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "history/history_file.h"

namespace {

bool Same(const history::Entry& a, const history::Entry& b) {
  return a.time == b.time && a.node == b.node && a.user == b.user && a.bytes == b.bytes &&
         a.removed == b.removed && a.id == b.id && a.origin == b.origin && a.area == b.area &&
         a.removes == b.removes && a.why == b.why && a.moderator == b.moderator && a.sig == b.sig &&
         a.received == b.received && a.localOnly == b.localOnly;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchDir() + "/vorlith.history.jsonl";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFileBytes(path, bytes);

  const history::ReadResult before = history::Read(path);
  FUZZ_CHECK(before.error.empty(), "a regular file is always readable: " + before.error);
  size_t lines = 0;
  for (char c : bytes) lines += c == '\n';
  FUZZ_CHECK(before.entries.size() + before.damaged == lines, "every complete line is an entry or damaged");
  FUZZ_CHECK(before.cutOff == (!bytes.empty() && bytes.back() != '\n'),
             "only a last line without its end is left out as cut off");
  for (const history::Entry& e : before.entries) {
    history::Entry again;
    const std::string line = history::Encode(e);
    FUZZ_CHECK(line.find('\n') == std::string::npos, "an entry is one line");
    FUZZ_CHECK(history::Decode(line, again) && Same(e, again), "an entry reads back as written");
  }

  history::Entry post;
  post.time = "2026-12-24T13:05:09Z";
  post.node = 7;
  post.user = "fuzz";
  post.bytes = bytes.substr(0, 67);
  FUZZ_CHECK(history::Append(path, post).empty(), "the append failed");
  const history::ReadResult after = history::Read(path);
  FUZZ_CHECK(!after.cutOff, "the append left a line without its end");
  FUZZ_CHECK(after.entries.size() == before.entries.size() + 1, "the append lost or made entries");
  FUZZ_CHECK(after.damaged == before.damaged, "the append damaged a line");
  FUZZ_CHECK(Same(after.entries.back(), post), "the new entry reads back exactly");
  return 0;
}
