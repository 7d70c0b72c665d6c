// The four files of one JAM base on disk, opened together, locked the way the
// format locks (the first byte of the .jhr), and read and written at offsets
// with every length checked against what the file holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ftn::jam {

enum Part { kHeaders, kText, kIndex, kLastReads, kPartCount };

class BaseFiles {
 public:
  BaseFiles() = default;
  BaseFiles(const BaseFiles&) = delete;
  BaseFiles& operator=(const BaseFiles&) = delete;
  ~BaseFiles();

  // Opens the base at `path` (the name without .jhr etc.; an existing base's
  // extensions in either case). For reading, a base without a .jhr is no
  // error: `missing` is set and nothing is open. For writing, missing files
  // are made; no name that is a symbolic link is followed. Anything but a
  // regular file is refused.
  std::string OpenForReading(const std::string& path, bool& missing);
  std::string OpenForWriting(const std::string& path);

  // Takes the base's lock (shared for reading, exclusive for writing),
  // trying again for a few seconds while another program holds it.
  std::string Lock(bool exclusive);
  void Unlock();

  uint64_t Size(Part part) const;
  // Exactly `len` bytes at `offset`, or false (past the end, a read error).
  bool ReadAt(Part part, uint64_t offset, size_t len, std::string& out) const;
  std::string WriteAt(Part part, uint64_t offset, const std::string& bytes);
  // Pushes what was written to the disk (once, at the end of a run of writes).
  void Sync();

  const std::string& Name(Part part) const { return names_[part]; }

 private:
  std::string Open(const std::string& path, bool write, bool& missing);
  int fds_[kPartCount] = {-1, -1, -1, -1};
  std::string names_[kPartCount];
  bool written_ = false;
};

}  // namespace ftn::jam
