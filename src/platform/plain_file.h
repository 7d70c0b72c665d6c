// Opening a file of the wall's directory (the wall, its lock, its history, the
// capture file, a page): a plain file or nothing. A symbolic link there, even
// one to nowhere, is refused, never followed, so whoever can write the
// directory cannot make the door or a tool write (or create) a file elsewhere;
// a directory, a FIFO, a device or a socket is refused too, and the open never
// blocks on one. A file that is missing is made with O_EXCL and `mode` (less
// the umask) only when O_CREAT asks for it.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

struct PlainOpen {
  int fd = -1;           // the open file, or -1 with errno set
  bool created = false;  // this call made the file
};

// `flags`: O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND and O_CREAT as wanted.
// On a refusal errno is ELOOP (a symbolic link), EISDIR (a directory) or
// EINVAL (another kind of file).
PlainOpen OpenPlainFile(const std::string& path, int flags, mode_t mode = 0644);

// What a refusal of OpenPlainFile means in words ("a symbolic link"); "" for
// any other errno.
std::string PlainFileRefusal(int errnum);

// The DOS error for a failed OpenPlainFile: 5 (access denied) for a refusal.
int PlainFileDosError(int errnum);

}  // namespace platform
