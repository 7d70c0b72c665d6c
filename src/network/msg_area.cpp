#include "network/msg_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "network/network_log.h"
#include "network/stored_message.h"

namespace ftn {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The number of "NNN.MSG" (any case), or 0 for any other name.
uint64_t NumberOf(const char* name) {
  uint64_t n = 0;
  size_t i = 0;
  for (; name[i] >= '0' && name[i] <= '9'; ++i) {
    if (i >= 9) return 0;  // no area holds a billion messages
    n = n * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  if (i == 0 || strcasecmp(name + i, ".msg") != 0) return 0;
  return n;
}

// The whole file, refused when it is no regular file or too big to be ours.
std::string ReadMessageFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Errno("cannot open");
  struct stat st {};
  std::string error;
  if (::fstat(fd, &st) != 0) error = Errno("cannot read");
  else if (!S_ISREG(st.st_mode)) error = "not a file";
  else if (static_cast<uint64_t>(st.st_size) > kMaxStoredMessageSize)
    error = "oversized (" + std::to_string(st.st_size) + " bytes)";
  if (error.empty()) {
    bytes.resize(kMaxStoredMessageSize + 1);
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = Errno("cannot read");
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (got == bytes.size()) break;  // grown past its size while read: refused below
    }
    bytes.resize(got);
  }
  ::close(fd);
  return error;
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A whole message no scanner can see yet: an unnamed file where the file
// system makes them (one directory entry less per message), else a file
// under a name of this process's own.
struct Pending {
  int fd = -1;
  std::string temp;  // "" for an unnamed file
};

// Lets the pending file go; its temporary name, if it still has one, goes too
// (the message keeps the name it was linked to).
void Drop(Pending& p) {
  if (p.fd >= 0) ::close(p.fd);
  if (!p.temp.empty()) ::unlink(p.temp.c_str());
  p = Pending{};
}

bool WritePending(const std::string& dir, const std::string& bytes, Pending& p) {
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  p.fd = procFds ? ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644) : -1;
  if (p.fd < 0) {
    // One a dead process of the same number left is taken over.
    static uint64_t counter = 0;
    p.temp = dir + "/.vorlith-msg-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    p.fd = ::open(p.temp.c_str(), flags, 0644);
    if (p.fd < 0 && errno == EEXIST && ::unlink(p.temp.c_str()) == 0) p.fd = ::open(p.temp.c_str(), flags, 0644);
    if (p.fd < 0) return false;
  }
  if (WriteAll(p.fd, bytes)) return true;
  const int e = errno;
  Drop(p);
  errno = e;
  return false;
}

// Gives the pending file the name `path` unless that name is taken (errno
// EEXIST): a link of the unnamed file, a rename that refuses to replace, or
// where the file system has no such rename a link.
bool Place(Pending& p, const std::string& path) {
  if (p.temp.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(p.fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (::renameat2(AT_FDCWD, p.temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    p.temp.clear();
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  return ::link(p.temp.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string ListMessageFiles(const std::string& dir, std::vector<StoredFile>& files) {
  files.clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Errno("cannot read the area " + dir);
  while (const dirent* e = ::readdir(d))
    if (const uint64_t n = NumberOf(e->d_name)) files.push_back({n, e->d_name});
  ::closedir(d);
  std::sort(files.begin(), files.end(), [](const StoredFile& a, const StoredFile& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  return {};
}

std::string MsgArea::ReadFrom(uint64_t from, std::vector<Message>& out, uint64_t& next, size_t& skipped) {
  std::vector<StoredFile> files;
  if (std::string error = ListMessageFiles(dir_, files); !error.empty()) return error;
  next = from;
  if (files.empty()) {
    next = 0;
    return {};
  }
  if (files.back().number + 1 < from) from = 0;  // renumbered or purged: read it all again
  size_t taken = 0;
  for (const StoredFile& f : files) {
    if (f.number < from) continue;
    if (taken++ == kMaxMessagesPerRead) break;  // the rest at the next call
    const std::string path = dir_ + "/" + f.name;
    std::string bytes;
    Message m;
    std::string error = ReadMessageFile(path, bytes);
    if (error.empty()) error = DecodeStoredMessage(bytes, m);
    if (error.empty()) {
      out.push_back(std::move(m));
    } else {
      ++skipped;
      LogLine("message " + path + " skipped: " + error);
    }
    next = f.number + 1;
  }
  return {};
}

std::string MsgArea::Add(const Message& m) {
  Message local = m;
  local.attributes = static_cast<uint16_t>((local.attributes | kAttrLocal) & ~kAttrSent);
  Pending pending;
  if (!WritePending(dir_, EncodeStoredMessage(local), pending)) return Errno("cannot write into the area " + dir_);
  // The next free number, looked up once a run (a sync adds many); a tosser
  // that took one meanwhile makes us look again. 1.MSG is left to the tosser:
  // crashmail (and others) keep their high-water mark there and never scan it out.
  std::string error;
  for (int tries = 0; error.empty(); ++tries) {
    if (next_ == 0) {
      std::vector<StoredFile> files;
      if (!(error = ListMessageFiles(dir_, files)).empty()) break;
      next_ = files.empty() ? 2 : files.back().number + 1;
    }
    const std::string path = dir_ + "/" + std::to_string(next_) + ".msg";
    if (Place(pending, path)) {
      ++next_;
      break;
    }
    if (errno != EEXIST || tries >= 100) error = Errno("cannot store " + path);
    next_ = 0;
  }
  Drop(pending);
  if (error.empty()) unflushed_ = true;
  return error;
}

std::string MsgArea::Flush() {
  if (!unflushed_) return {};
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Errno("cannot flush the area " + dir_);
  // The messages' data and their names, on the area's whole file system at once.
  const bool ok = ::syncfs(dfd) == 0 && ::fsync(dfd) == 0;
  const std::string error = ok ? std::string() : Errno("cannot flush the area " + dir_);
  ::close(dfd);
  if (ok) unflushed_ = false;
  return error;
}

}  // namespace ftn
