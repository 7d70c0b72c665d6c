// A file the tool replaces, the way the door replaces its own: the new bytes
// go to a temporary file beside the target (locked while it is written, and
// cleared by the next rewrite of that file, the tool's or the door's, once a
// killed run has left it), made durable, and renamed over the target by
// Commit. A pending file never committed is removed and the old file stays.
// The target through a symbolic link is the file it leads to, unless the link
// is refused (a page, a file of the wall's directory); a replaced file keeps
// its mode; a read-only one is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dosfile.h"

namespace node {

class PendingFile {
 public:
  enum class Link { Follow, Refuse };
  // Starts the new content of the host path `target`, empty; a FileFailure
  // when it cannot.
  explicit PendingFile(const std::string& target, Link link = Link::Follow);
  // ... with `bytes` written.
  PendingFile(const std::string& target, std::span<const uint8_t> bytes, Link link = Link::Follow);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Adds `bytes` to the new content; a FileFailure (and the old file) when it cannot.
  void Write(std::string_view bytes);
  // Puts the new bytes in place; a FileFailure (and the old file) when it cannot.
  void Commit();

 private:
  std::string target_;
  platform::RecordFile file_;
};

}  // namespace node
