#include "history/history_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/plain_file.h"

namespace history {

namespace {

constexpr size_t kBlock = 64 * 1024;

std::string OpenError(const std::string& path) {
  const std::string refusal = platform::PlainFileRefusal(errno);
  return "cannot read " + path + ": " + (refusal.empty() ? std::strerror(errno) : refusal);
}

// Opens the history for reading: -1 with `error` set (nothing for a missing
// file, an empty history).
int OpenForReading(const std::string& path, std::string& error) {
  const int fd = platform::OpenPlainFile(path, O_RDONLY).fd;
  if (fd < 0 && errno != ENOENT) error = OpenError(path);
  return fd;
}

// Hands one complete line over; false once `take` wants no more.
bool TakeLine(std::string_view line, bool overlong, const EntryVisitor& take, ScanResult& result) {
  Entry e;
  if (overlong || line.size() > kMaxLineBytes || !Decode(line, e)) {
    ++result.damaged;
    return true;
  }
  return take(std::move(e));
}

// A line of which only part fits the bound: the bytes kept, and whether more were dropped.
struct PartLine {
  std::string bytes;
  bool overlong = false;
  void Add(const char* data, size_t size) {
    if (Fits(size)) bytes.append(data, size);
  }
  // For a line read from its end: the bytes before those kept.
  void Prepend(const char* data, size_t size) {
    if (Fits(size)) bytes.insert(0, data, size);
  }
  bool Fits(size_t size) {
    if (!overlong && bytes.size() + size > kMaxLineBytes) {
      overlong = true;
      bytes.clear();
    }
    return !overlong;
  }
  void Clear() {
    bytes.clear();
    overlong = false;
  }
  bool Empty() const { return bytes.empty() && !overlong; }
};

}  // namespace

ScanResult ForEachEntry(const std::string& path, const EntryVisitor& take) {
  return ForEachEntryMentioning(path, {}, take);
}

ScanResult ForEachEntryMentioning(const std::string& path, std::string_view word, const EntryVisitor& take) {
  ScanResult result;
  const int fd = OpenForReading(path, result.error);
  if (fd < 0) return result;
  std::vector<char> block(kBlock);
  PartLine pending;
  bool stopped = false;
  while (!stopped) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = "cannot read " + path + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    size_t at = 0;
    while (!stopped && at < static_cast<size_t>(n)) {
      const char* nl = static_cast<const char*>(std::memchr(block.data() + at, '\n', n - at));
      const size_t end = nl ? static_cast<size_t>(nl - block.data()) : static_cast<size_t>(n);
      pending.Add(block.data() + at, end - at);
      if (!nl) break;
      const bool wanted = word.empty() || pending.overlong ||
                          std::string_view(pending.bytes).find(word) != std::string_view::npos;
      if (wanted) stopped = !TakeLine(pending.bytes, pending.overlong, take, result);
      pending.Clear();
      at = end + 1;
    }
  }
  ::close(fd);
  if (!stopped && !pending.Empty()) result.cutOff = true;
  return result;
}

ScanResult ForEachNewestFirst(const std::string& path, const EntryVisitor& take) {
  ScanResult result;
  const int fd = OpenForReading(path, result.error);
  if (fd < 0) return result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = "cannot read " + path + ": " + std::strerror(errno);
    ::close(fd);
    return result;
  }
  std::vector<char> block(kBlock);
  // The line being gathered, whose end (a line end, or the file's) has been
  // seen; its start lies before `pos`.
  PartLine pending;
  bool tailSeen = false;  // the first line end from the back: what follows it is no line
  bool stopped = false;
  off_t pos = st.st_size;
  while (!stopped && pos > 0) {
    const off_t start = pos > static_cast<off_t>(kBlock) ? pos - static_cast<off_t>(kBlock) : 0;
    const size_t size = static_cast<size_t>(pos - start);
    const ssize_t n = ::pread(fd, block.data(), size, start);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(size)) {
      if (n >= 0) errno = EIO;
      result.error = "cannot read " + path + ": " + std::strerror(errno);
      break;
    }
    size_t end = size;  // bytes [i+1, end) of the block belong to the line in `pending`
    for (size_t i = size; !stopped && i-- > 0;) {
      if (block[i] != '\n') continue;
      pending.Prepend(block.data() + i + 1, end - i - 1);
      if (tailSeen) stopped = !TakeLine(pending.bytes, pending.overlong, take, result);
      else result.cutOff = !pending.Empty();
      tailSeen = true;
      pending.Clear();
      end = i;
    }
    pending.Prepend(block.data(), end);
    pos = start;
  }
  // The file's first line: complete when a line end followed it.
  if (!stopped && result.error.empty()) {
    if (tailSeen) TakeLine(pending.bytes, pending.overlong, take, result);
    else result.cutOff = !pending.Empty();
  }
  ::close(fd);
  return result;
}

}  // namespace history
