// A file the tool replaces, the way the door replaces its own: the new bytes
// go to a temporary file beside the target (locked while it is written, and
// cleared by the next rewrite of that file, the tool's or the door's, once a
// killed run has left it), made durable, and renamed over the target by
// Commit. A pending file never committed is removed and the old file stays.
// The target through a symbolic link is the file it leads to; a replaced file
// keeps its mode; a read-only one is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/dosfile.h"

namespace node {

class PendingFile {
 public:
  // Writes `bytes` beside the host path `target`; a FileFailure when it cannot.
  PendingFile(const std::string& target, std::span<const uint8_t> bytes);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Puts the new bytes in place; a FileFailure (and the old file) when it cannot.
  void Commit();

 private:
  std::string target_;
  platform::RecordFile file_;
};

}  // namespace node
