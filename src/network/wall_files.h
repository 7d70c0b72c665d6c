// The wall directory's files as the sync reaches them from the host, the way
// the door reaches them: names found case-insensitively, the wall's lock
// taken on its companion file as the door takes it, and every file rewritten
// beside its old self and renamed over it. A symbolic link, a directory or
// any other kind of file where one of these files belongs is refused, never
// followed (platform/plain_file.h).
#pragma once

#include <cstdint>
#include <string>

namespace ftn {

inline constexpr const char* kWallFileName = "vorlith.dat";
inline constexpr const char* kWallLockName = "vorlith.lck";

// DIR/name as the directory spells it, found as the door finds it (the exact
// name, else the first case-blind match in byte order), or DIR/name as given
// when absent.
std::string FindInDirectory(const std::string& dir, const std::string& name);

// The whole of a regular file, at most `limit` bytes; "" or what went wrong.
// A missing file is empty when `missingIsEmpty`.
std::string ReadWholeFile(const std::string& path, uint64_t limit, std::string& bytes, bool missingIsEmpty);

// Replaces `path` with `bytes` (beside it, made durable, renamed over it).
std::string ReplaceFile(const std::string& path, const std::string& bytes);

// The wall's exclusive lock (a POSIX record lock on the whole of vorlith.lck),
// waited for up to `waitMillis`.
class WallLock {
 public:
  WallLock() = default;
  ~WallLock() { Release(); }
  WallLock(const WallLock&) = delete;
  WallLock& operator=(const WallLock&) = delete;
  std::string Acquire(const std::string& wallDir, int waitMillis = 30000);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace ftn
