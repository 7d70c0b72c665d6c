// The wall's history: vorlith.history.jsonl beside the wall, one JSON object a
// line for every line the wall took and every line a sysop took off it.
//
//   {"time":"2026-12-24T13:05:09Z","node":3,"user":"Ann","line":"hi ☺","bytes":"68692001"}
//
// `line` is the stored CP437 text shown as Unicode, `bytes` the stored bytes in
// hex, so the file gives back the exact wall line. A removal adds "removed": the
// wall line (1..10) it took out; its node is 0 and its user the host user.
// On a shared wall each entry also carries its post's id, board, area and
// signature, and a removal what it removes ("removes") and why.
//
// The file is only ever appended to, by one writer at a time (the wall's lock).
// A writer killed mid-line leaves a last line without its line end: every
// reader ignores it, and the next append first cuts it away.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace history {

inline constexpr const char* kHistoryDosName = ".\\vorlith.history.jsonl";
inline constexpr const char* kHistoryFileName = "vorlith.history.jsonl";

struct Entry {
  std::string time;   // UTC, ISO 8601 with seconds and "Z"
  int node = 0;       // 0: not a node (the sysop's tool)
  std::string user;   // UTF-8
  std::string bytes;  // the wall line as stored, CP437
  std::optional<int> removed;  // a removal: the wall line it took out
  // A shared wall's fields (none on a board's own wall, and none on a line the
  // sync has not yet numbered and signed): see network/post.h.
  std::string id;         // "origin:seq"
  std::string origin;     // the board it was posted on
  std::string area;       // the echomail area it travels in
  std::string removes;    // a removal: the id of the post it removes
  std::string why;        // a removal: the reason
  std::string moderator;  // a removal signed by a moderator: the name
  std::string sig;        // the signature, hex
  std::string received;   // a post from another board: when it arrived here (UTC)
  bool localOnly = false; // a removal that holds on this board only
};

// UTC, ISO 8601 with seconds: 2026-12-24T13:05:09Z.
std::string IsoTime(std::time_t t);

// One JSON object, without the line end.
std::string Encode(const Entry& e);
// False for anything but an object with the fields above, of the right types.
bool Decode(std::string_view line, Entry& e);

// Appends one entry to the history at `path` (created when absent) and waits
// until it is on disk. Returns "" or what went wrong, in one line.
std::string Append(const std::string& path, const Entry& e);

struct ReadResult {
  std::vector<Entry> entries;  // oldest first
  size_t damaged = 0;          // complete lines that are not entries
  bool cutOff = false;         // a last line without its line end was left out
  std::string error;           // "" or why the file could not be read
};
// Every entry of the history at `path`; a missing file is an empty history.
ReadResult Read(const std::string& path);

// CP437 text as Unicode (UTF-8), the PC's glyph for every byte.
std::string Cp437Text(std::string_view bytes);

}  // namespace history
