#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_errors.h"

namespace platform {

namespace {

// Why the name could not be opened as a plain file, when it is not one: the
// errno of a refusal, or 0 when the failure was another (missing, no right).
int RefusalOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return 0;
}

int Refuse(int fd, int refusal) {
  if (fd >= 0) close(fd);
  errno = refusal;
  return -1;
}

}  // namespace

PlainOpen OpenPlainFile(const std::string& path, int flags, mode_t mode) {
  PlainOpen result;
  const bool create = (flags & O_CREAT) != 0;
  const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // A file made or removed by another process between the two opens is looked
  // at again; a name that keeps changing is given up with EEXIST.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(path.c_str(), base);
    bool created = false;
    if (fd < 0 && errno == ENOENT && create) {
      fd = open(path.c_str(), base | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    if (fd < 0) {
      const int e = errno;
      const int refusal = RefusalOf(path);
      result.fd = refusal != 0 ? Refuse(-1, refusal) : (errno = e, -1);
      return result;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return result;
    }
    if (!S_ISREG(st.st_mode)) {
      result.fd = Refuse(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      return result;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    result.fd = fd;
    result.created = created;
    return result;
  }
  errno = EEXIST;
  return result;
}

std::string PlainFileRefusal(int errnum) {
  switch (errnum) {
    case ELOOP: return "a symbolic link, not a plain file";
    case EISDIR: return "a directory, not a plain file";
    case EINVAL: return "not a plain file";
    default: return {};
  }
}

int PlainFileDosError(int errnum) {
  if (!PlainFileRefusal(errnum).empty()) return dos::kAccessDenied;
  return dos::FromErrno(errnum, dos::kAccessDenied);
}

}  // namespace platform
