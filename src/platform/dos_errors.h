// DOS error numbers of the file layer and how host errors turn into them.
#pragma once

#include <cerrno>

namespace platform::dos {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kReadFault = 100;  // a record read came up short, or the read failed
constexpr int kWriteFault = 101;
constexpr int kNotAssigned = 102;
constexpr int kNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;

// The DOS number for a failed host call; `otherwise` for the errors DOS has no
// better word for (a read fault, a write fault).
inline int FromErrno(int e, int otherwise) {
  switch (e) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kWriteFault;
    default:
      return otherwise;
  }
}

}  // namespace platform::dos
