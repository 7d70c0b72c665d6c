#include "platform/dos_reason.h"

#include <cstring>

#include "platform/dos_errors.h"
#include "platform/plain_file.h"

namespace platform {

std::string DosReason(int dosError, int errnoAfterCall) {
  // A file of the wall's that is not a plain file (a symbolic link there) is
  // refused as access denied.
  if (dosError == dos::kAccessDenied && !PlainFileRefusal(errnoAfterCall).empty())
    return PlainFileRefusal(errnoAfterCall);
  // errno is only trusted when it maps to the very error the call returned:
  // a later call in the file layer may have left another one.
  if (errnoAfterCall != 0 && (dos::FromErrno(errnoAfterCall, -1) == dosError ||
                              (dos::FromErrno(errnoAfterCall, -1) == -1 &&
                               (dosError == dos::kReadFault || dosError == dos::kWriteFault))))
    return std::strerror(errnoAfterCall);
  switch (dosError) {
    case dos::kFileNotFound: return std::strerror(ENOENT);
    case dos::kPathNotFound: return "a directory on the way is missing";
    case dos::kTooManyOpenFiles: return std::strerror(EMFILE);
    case dos::kAccessDenied: return std::strerror(EACCES);
    case dos::kReadFault: return "read failed";
    case dos::kWriteFault: return "write failed";
    default: return "file error " + std::to_string(dosError);
  }
}

}  // namespace platform
