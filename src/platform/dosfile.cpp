// DOS text and record files on the host, and the lock on a companion file.
//
// A file that is created anew is written to a temporary file in the same
// directory and renamed over the old one only after fsync, so a crash or a
// full disk leaves the old file or the new one, never half of one.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/dosfile.h"
#include "platform/pc/machine.h"
#include "platform/plain_file.h"
#include "platform/program.h"
#include "platform/hw/ticks.h"

namespace platform {
namespace {

constexpr char kCtrlZ = 0x1A;  // the DOS end-of-file mark in text files

// Opens a regular file. Anything else (a directory, a FIFO, a device) is access
// denied; the open does not block, so a FIFO in place of a file cannot hang the
// door. A symbolic link is refused too (access denied), unless `followLink`:
// only the BBS's records are taken through a sysop's link.
int OpenRegular(const std::string& path, int flags, int& fd, bool followLink = false) {
  if (!followLink) {
    fd = OpenPlainFile(path, flags).fd;
    return fd < 0 ? PlainFileDosError(errno) : 0;
  }
  fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return dos::FromErrno(errno, dos::kAccessDenied);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fd = -1;
    return dos::kAccessDenied;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? dos::kAccessDenied : dos::FromErrno(errno, dos::kWriteFault);
    if (n == 0) return dos::kWriteFault;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// --- Temporary files beside the file they will replace.

// The temporaries this process is writing, for RemoveUnfinishedTemps: a signal
// handler may read this table at any moment, so a slot is filled before it is
// armed and disarmed before it is reused.
struct UnfinishedTemp {
  volatile sig_atomic_t armed;
  char path[PATH_MAX];
};
UnfinishedTemp g_unfinished[8];

void NoteUnfinished(const std::string& path) {
  if (path.size() >= PATH_MAX) return;  // left to the next rewrite's clean-up
  for (UnfinishedTemp& t : g_unfinished) {
    if (t.armed) continue;
    std::memcpy(t.path, path.c_str(), path.size() + 1);
    t.armed = 1;
    return;
  }
}

void NoteFinished(const std::string& path) {
  for (UnfinishedTemp& t : g_unfinished) {
    if (t.armed && path == t.path) t.armed = 0;
  }
}

// Removes a temporary file of this process that is given up.
void DropTemp(std::string& tempPath) {
  if (tempPath.empty()) return;
  unlink(tempPath.c_str());
  NoteFinished(tempPath);
  tempPath.clear();
}

// Takes the whole-file lock without waiting; `type` is F_RDLCK or F_WRLCK.
bool LockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return fcntl(fd, F_SETLK, &lock) == 0;
}

// True when `path` still names the file open on `fd`.
bool NamesOpenFile(const std::string& path, int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// "." + name + "." + six characters of mkstemp's alphabet; the name in any
// letters, as DOS names are (a door may have spelt it otherwise).
bool IsTempNameOf(const char* entry, const std::string& name) {
  const size_t len = strlen(entry);
  if (len != name.size() + 8 || entry[0] != '.' || entry[name.size() + 1] != '.') return false;
  if (strncasecmp(entry + 1, name.c_str(), name.size()) != 0) return false;
  for (size_t i = name.size() + 2; i < len; ++i) {
    if (!isalnum(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

// Removes the temporaries of `name` in `dir` that no writer holds locked. A
// writer takes its lock right after creating its file and checks afterwards that
// the name still leads to it, so a removal in that gap only makes the writer
// start a new one.
void RemoveStaleTemps(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (!IsTempNameOf(e->d_name, name)) continue;
    const std::string path = dir + e->d_name;
    // A read lock needs the file open for reading, a write lock for writing;
    // either is refused while the writer holds its lock.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    short type = F_RDLCK;
    if (fd < 0) {
      fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      type = F_WRLCK;
    }
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockWholeFile(fd, type) &&
        NamesOpenFile(path, fd)) {
      unlink(path.c_str());
    }
    close(fd);  // drops the lock taken here
  }
  closedir(d);
}

// The file that replaces another keeps its owner and group where this user may
// give them (a web page its server reads through the group, a root-run tool's
// rewrite of a BBS user's record); otherwise it is this user's, as a new file is.
void TakeOwnerAndGroup(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  const int groupOnly = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)groupOnly;
}

// Opens the temporary file that stands beside `target` until the new content
// is complete. With `followLink`, a symbolic link at `target` makes the file it
// leads to the one the rename replaces (a sysop's link to a record is kept);
// otherwise a link there is refused (access denied), as anything but a plain
// file is.
int CreateBeside(std::string& target, std::string& tempPath, int& fd, bool followLink) {
  struct stat st;
  mode_t mode = 0644 & ~CurrentUmask();
  std::optional<struct stat> replaced;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!followLink) {
      errno = ELOOP;
      return dos::kAccessDenied;
    }
    char resolved[PATH_MAX];
    if (realpath(target.c_str(), resolved) != nullptr) target = resolved;
  }
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return dos::kAccessDenied;
    }
    // A read-only file stays as it is, as DOS would keep it.
    if (access(target.c_str(), W_OK) != 0) return dos::FromErrno(errno, dos::kAccessDenied);
    mode = st.st_mode & 07777;
    replaced = st;
  }
  size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  RemoveStaleTemps(dir, name);
  // Another door's clean-up may take a new file for a leftover in the moment
  // before its lock: that one is gone or going, and a fresh one is made.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string pattern = dir + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return dos::FromErrno(errno, dos::kWriteFault);
    const std::string path = buffer.data();
    if (LockWholeFile(fd, F_WRLCK) && NamesOpenFile(path, fd)) {
      if (replaced) TakeOwnerAndGroup(fd, *replaced);
      fchmod(fd, mode);  // after the owner: chown clears set-id bits
      tempPath = path;
      NoteUnfinished(tempPath);
      return 0;
    }
    close(fd);
  }
  fd = -1;
  return dos::kWriteFault;
}

// Makes the new content durable, then puts it in place of the old file. The
// descriptor, and with it the lock, goes only after the rename: until then a
// clean-up elsewhere sees a live writer.
int FinishBeside(int fd, std::string& tempPath, const std::string& target) {
  int err = 0;
  if (fsync(fd) != 0) err = dos::FromErrno(errno, dos::kWriteFault);
  if (err == 0 && rename(tempPath.c_str(), target.c_str()) != 0) {
    err = dos::FromErrno(errno, dos::kWriteFault);
  }
  if (err != 0) {
    DropTemp(tempPath);
    close(fd);
    return err;
  }
  NoteFinished(tempPath);
  tempPath.clear();
  close(fd);
  // The rename itself lasts only once the directory is on disk; not every file
  // system can sync a directory, and the new file is complete either way.
  int dirFd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}

// A trailing Ctrl-Z (DOS editors end text with one) would hide whatever is
// appended after it, so appending starts at the mark, as DOS programs do.
void DropEndMark(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size == 0) return;
  const off_t tail = std::min<off_t>(st.st_size, 128);
  char block[128];
  ssize_t n = pread(fd, block, static_cast<size_t>(tail), st.st_size - tail);
  if (n <= 0) return;
  const char* mark = static_cast<const char*>(memchr(block, kCtrlZ, static_cast<size_t>(n)));
  if (mark != nullptr) {
    if (ftruncate(fd, st.st_size - tail + (mark - block)) != 0) return;
  }
}

// Makes the next input byte available in the buffer; false at the end of the
// file or at a Ctrl-Z, after which nothing more is read.
int NextByte(TextFile& f, bool& have) {
  have = false;
  if (f.atEnd) return 0;
  if (f.pos >= f.used) {
    const uint64_t left = f.inputLimit - std::min(f.inputLimit, f.inputRead);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(f.buffer.size(), left));
    ssize_t n = 0;
    if (want > 0) {
      do {
        n = read(f.fd, f.buffer.data(), want);
      } while (n < 0 && errno == EINTR);
    }
    if (n < 0) return dos::FromErrno(errno, dos::kReadFault);
    f.used = static_cast<size_t>(n);
    f.pos = 0;
    f.inputRead += static_cast<uint64_t>(n);
    if (n == 0) {
      f.atEnd = true;
      return 0;
    }
  }
  if (f.buffer[f.pos] == kCtrlZ) {
    f.atEnd = true;
    return 0;
  }
  have = true;
  return 0;
}

// A failed write spoils a rewrite for good: the temporary file goes at once
// (the descriptor stays until Close), so an end of the program right after the
// failure leaves no litter and the old file untouched.
int NoteWriteFailure(int err, std::string& tempPath, bool& failed) {
  failed = true;
  DropTemp(tempPath);
  return err;
}

int FlushBuffer(TextFile& f) {
  if (f.used == 0) return 0;
  int err = WriteAll(f.fd, f.buffer.data(), f.used);
  f.used = 0;
  if (err != 0) return NoteWriteFailure(err, f.tempPath, f.failed);
  return 0;
}

int CheckOutput(const TextFile& f) {
  if (f.mode == TextFile::Mode::Closed) return dos::kNotOpen;
  if (f.mode == TextFile::Mode::Input) return dos::kNotOpenForOutput;
  if (f.failed) return dos::kWriteFault;
  return 0;
}

// Opening a file that is open closes it first.
int CloseIfOpen(TextFile& f) { return f.mode == TextFile::Mode::Closed ? 0 : Close(f); }

void StartOpen(TextFile& f, int fd, TextFile::Mode mode) {
  f.fd = fd;
  f.mode = mode;
  f.used = 0;
  f.pos = 0;
  f.atEnd = false;
  f.failed = false;
  f.inputRead = 0;
}

}  // namespace

void IoCheck(int err, std::string_view what, std::string_view file) {
  if (err != 0) RunError(err, what, file);
}

// --- Text files.

void Assign(TextFile& f, std::string_view dosName) { f.name = std::string(dosName); }

int Reset(TextFile& f) {
  if (int err = CloseIfOpen(f)) return err;
  if (f.name.empty()) return dos::kNotAssigned;
  std::string path;
  if (int err = MapDosName(f.name, path)) return err;
  int fd;
  if (int err = OpenRegular(path, O_RDONLY, fd)) return err;
  f.hostPath = path;
  f.tempPath.clear();
  StartOpen(f, fd, TextFile::Mode::Input);
  return 0;
}

int Rewrite(TextFile& f) {
  if (int err = CloseIfOpen(f)) return err;
  if (f.name.empty()) return dos::kNotAssigned;
  std::string path;
  if (int err = MapDosName(f.name, path)) return err;
  std::string temp;
  int fd;
  if (int err = CreateBeside(path, temp, fd, /*followLink=*/false)) return err;
  f.hostPath = path;
  f.tempPath = temp;
  StartOpen(f, fd, TextFile::Mode::Output);
  return 0;
}

int Append(TextFile& f) {
  if (int err = CloseIfOpen(f)) return err;
  if (f.name.empty()) return dos::kNotAssigned;
  std::string path;
  if (int err = MapDosName(f.name, path)) return err;
  int fd;
  // Read access only serves to find a trailing end mark; a write-only file
  // can still be appended to.
  if (OpenRegular(path, O_RDWR | O_APPEND | O_CREAT, fd) == 0) {
    DropEndMark(fd);
  } else if (int err = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, fd)) {
    return err;
  }
  f.hostPath = path;
  f.tempPath.clear();
  StartOpen(f, fd, TextFile::Mode::Output);
  return 0;
}

int ReadLn(TextFile& f, std::string& line) {
  line.clear();
  f.lineCut = false;
  if (f.mode == TextFile::Mode::Closed) return dos::kNotOpen;
  if (f.mode == TextFile::Mode::Output) return dos::kNotOpenForInput;
  constexpr size_t kMaxLine = 255;
  for (;;) {
    bool have;
    if (int err = NextByte(f, have)) return err;
    if (!have) return 0;
    const char c = f.buffer[f.pos++];
    if (c == '\n') return 0;
    if (c == '\r') {
      if (int err = NextByte(f, have)) return err;
      if (have && f.buffer[f.pos] == '\n') ++f.pos;
      return 0;
    }
    if (line.size() < kMaxLine) line.push_back(c);
    else f.lineCut = true;
  }
}

bool Eof(TextFile& f) {
  if (f.mode != TextFile::Mode::Input) return true;
  bool have;
  if (NextByte(f, have) != 0) return true;
  return !have;
}

int Write(TextFile& f, std::string_view s) {
  if (int err = CheckOutput(f)) return err;
  while (!s.empty()) {
    const size_t room = f.buffer.size() - f.used;
    const size_t n = std::min(room, s.size());
    std::memcpy(f.buffer.data() + f.used, s.data(), n);
    f.used += n;
    s.remove_prefix(n);
    if (f.used == f.buffer.size()) {
      if (int err = FlushBuffer(f)) return err;
    }
  }
  return 0;
}

int WriteLn(TextFile& f, std::string_view s) {
  if (int err = Write(f, s)) return err;
  return Write(f, "\r\n");
}

int Flush(TextFile& f) {
  if (int err = CheckOutput(f)) return err;
  return FlushBuffer(f);
}

int Close(TextFile& f) {
  if (f.mode == TextFile::Mode::Closed) return dos::kNotOpen;
  int err = 0;
  if (f.mode == TextFile::Mode::Output) {
    err = f.failed ? dos::kWriteFault : FlushBuffer(f);
  }
  // A failed write has already removed the temporary file of a rewrite.
  if (!f.tempPath.empty()) {
    err = FinishBeside(f.fd, f.tempPath, f.hostPath);
  } else if (close(f.fd) != 0 && err == 0 && f.mode == TextFile::Mode::Output) {
    err = dos::FromErrno(errno, dos::kWriteFault);
  }
  f.fd = -1;
  f.mode = TextFile::Mode::Closed;
  f.tempPath.clear();
  f.used = 0;
  f.pos = 0;
  f.atEnd = false;
  f.failed = false;
  return err;
}

void Discard(TextFile& f) {
  DropTemp(f.tempPath);
  if (f.fd >= 0) close(f.fd);
  f = TextFile{};
}

// --- Record files.

int OpenRecords(RecordFile& f, std::string_view dosName, size_t recordSize, Sharing sharing,
                bool readIfWriteDenied) {
  // The door never writes these records in place, so no sharing mode needs a
  // lock: two nodes reading the same record file do not disturb each other.
  (void)sharing;
  if (f.fd >= 0) CloseRecords(f);
  f.name = std::string(dosName);
  std::string path;
  if (int err = MapDosName(dosName, path)) return err;
  int fd;
  if (int err = OpenRegular(path, O_RDWR, fd, /*followLink=*/true)) {
    // Records that are only read are still readable on a read-only share.
    if (!readIfWriteDenied) return err;
    if (int readErr = OpenRegular(path, O_RDONLY, fd, /*followLink=*/true)) return readErr;
  }
  f.hostPath = path;
  f.tempPath.clear();
  f.fd = fd;
  f.recordSize = recordSize;
  f.failed = false;
  return 0;
}

int CreateRecords(RecordFile& f, std::string_view dosName, size_t recordSize) {
  if (f.fd >= 0) CloseRecords(f);
  f.name = std::string(dosName);
  std::string path;
  if (int err = MapDosName(dosName, path)) return err;
  const int err = CreateRecordsAtHostPath(f, path, recordSize, /*followLink=*/true);
  f.name = std::string(dosName);
  return err;
}

int CreateRecordsAtHostPath(RecordFile& f, const std::string& hostPath, size_t recordSize, bool followLink) {
  if (f.fd >= 0) CloseRecords(f);
  f.name = hostPath;
  std::string path = hostPath;
  std::string temp;
  int fd;
  if (int err = CreateBeside(path, temp, fd, followLink)) return err;
  f.hostPath = path;
  f.tempPath = temp;
  f.fd = fd;
  f.recordSize = recordSize;
  f.failed = false;
  return 0;
}

int ReadRecord(RecordFile& f, void* record) {
  if (f.fd < 0) return dos::kNotOpen;
  const off_t start = lseek(f.fd, 0, SEEK_CUR);
  if (start < 0) return dos::kReadFault;
  // Read into a scratch record first: a short record delivers nothing and
  // leaves the position where it was.
  std::vector<char> scratch(f.recordSize);
  size_t got = 0;
  while (got < f.recordSize) {
    ssize_t n = pread(f.fd, scratch.data() + got, f.recordSize - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos::FromErrno(errno, dos::kReadFault);
    if (n == 0) return dos::kReadFault;
    got += static_cast<size_t>(n);
  }
  if (f.recordSize > 0) std::memcpy(record, scratch.data(), f.recordSize);
  lseek(f.fd, start + static_cast<off_t>(f.recordSize), SEEK_SET);
  return 0;
}

int WriteRecord(RecordFile& f, const void* record) {
  if (f.fd < 0) return dos::kNotOpen;
  if (f.failed) return dos::kWriteFault;
  int err = WriteAll(f.fd, static_cast<const char*>(record), f.recordSize);
  if (err != 0) return NoteWriteFailure(err, f.tempPath, f.failed);
  return 0;
}

int CloseRecords(RecordFile& f) {
  if (f.fd < 0) return dos::kNotOpen;
  int err = 0;
  if (!f.tempPath.empty()) {
    err = FinishBeside(f.fd, f.tempPath, f.hostPath);
  } else if (close(f.fd) != 0) {
    err = dos::FromErrno(errno, dos::kWriteFault);
  }
  if (err == 0 && f.failed) err = dos::kWriteFault;
  f.fd = -1;
  f.tempPath.clear();
  f.failed = false;
  return err;
}

void DiscardRecords(RecordFile& f) {
  if (f.fd < 0) return;
  DropTemp(f.tempPath);
  close(f.fd);
  f.fd = -1;
  f.failed = false;
}

void RemoveUnfinishedTemps() {
  for (UnfinishedTemp& t : g_unfinished) {
    if (!t.armed) continue;
    t.armed = 0;
    unlink(t.path);
  }
}

// --- The lock on a companion file.
//
// POSIX record locks belong to the process: two FileLocks of one process on the
// same file do not exclude each other, and closing any descriptor of the lock
// file in this process drops the lock. The lock is for one node against another.

FileLock::~FileLock() { Release(); }

namespace {

// How long a node waits before it tries a held lock again. Every node's ticks
// come from the host's time of day, so nodes waiting a tick would all retry at
// the same instant, one would win and the rest would sleep another whole tick:
// doors storing at once would go through one a tick. A random pause, short
// while the lock changes hands quickly and longer (up to a few milliseconds) the
// longer this node has waited, spreads the tries over the time the holder needs.
uint64_t LockRetryMicros(int failedTries) {
  static std::minstd_rand random(static_cast<unsigned>(getpid()) * 2654435761u ^
                                 static_cast<unsigned>(time(nullptr)));
  constexpr uint64_t kShortest = 100, kLongestWindow = 4000;
  const uint64_t window = std::min<uint64_t>(kLongestWindow, 500u << std::min(failedTries, 3));
  return kShortest + random() % window;
}

}  // namespace

int FileLock::Acquire(std::string_view dosName, uint32_t maxTicks) {
  Release();
  std::string path;
  if (int err = MapDosName(dosName, path)) return err;
  Machine& machine = TheMachine();
  const uint32_t start = machine.TickCount();
  for (int failedTries = 0;; ++failedTries) {
    int fd;
    if (int err = OpenRegular(path, O_RDWR | O_CREAT, fd)) return err;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file
    if (fcntl(fd, F_SETLK, &lock) == 0) {
      // While this node waited, the holder may have removed the lock file and
      // another node made a new one: a lock on the old one guards nothing.
      struct stat held, named;
      if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        fd_ = fd;
        return 0;
      }
      close(fd);
    } else {
      const int e = errno;
      close(fd);
      if (e != EACCES && e != EAGAIN && e != EINTR) return dos::FromErrno(e, dos::kAccessDenied);
    }
    const uint32_t now = machine.TickCount();
    if (TicksSince(start, now) >= maxTicks) return dos::kAccessDenied;
    machine.IdleAtMost(LockRetryMicros(failedTries));
  }
}

void FileLock::Release() {
  if (fd_ < 0) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd_, F_SETLK, &lock);
  close(fd_);
  fd_ = -1;
}

}  // namespace platform
