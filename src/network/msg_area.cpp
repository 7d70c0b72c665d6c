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

// Gives the whole file `temp` the name `path` unless that name is taken
// (errno EEXIST): one rename where the file system can refuse to replace,
// else a link and an unlink.
bool PlaceUnder(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(temp.c_str(), path.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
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
  for (const StoredFile& f : files) {
    if (f.number < from) continue;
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
  const std::string bytes = EncodeStoredMessage(local);
  // A name of this process's own that no scanner reads; one a dead process of
  // the same number left is taken over.
  static uint64_t counter = 0;
  const std::string temp = dir_ + "/.vorlith-msg-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  int fd = ::open(temp.c_str(), flags, 0644);
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) fd = ::open(temp.c_str(), flags, 0644);
  if (fd < 0) return Errno("cannot write into the area " + dir_);
  const bool written = WriteAll(fd, bytes);
  const std::string writeError = written ? std::string() : Errno("cannot write into the area " + dir_);
  if (::close(fd) != 0 && written) {
    ::unlink(temp.c_str());
    return Errno("cannot write into the area " + dir_);
  }
  if (!written) {
    ::unlink(temp.c_str());
    return writeError;
  }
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
    if (PlaceUnder(temp, path)) {
      ++next_;
      break;
    }
    if (errno != EEXIST || tries >= 100) error = Errno("cannot store " + path);
    next_ = 0;
  }
  if (!error.empty()) ::unlink(temp.c_str());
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
