// A DOS error of the file layer told in the host's words: errno's text when
// it still tells that very error, else what the DOS number means.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_errors.h"
#include "platform/dos_reason.h"

namespace platform {
namespace {

TEST(DosReasonTest, SaysWhatWentWrongInWords) {
  struct Row {
    int dosError;
    int errnoAfter;
    std::string says;
  };
  const Row rows[] = {
      // errno that maps to the DOS error: its own text.
      {dos::kFileNotFound, ENOENT, std::strerror(ENOENT)},
      {dos::kAccessDenied, EROFS, std::strerror(EROFS)},
      {dos::kWriteFault, ENOSPC, std::strerror(ENOSPC)},
      {dos::kReadFault, EIO, std::strerror(EIO)},  // no DOS word: a fault keeps errno's
      // A file that is not a plain file, refused as access denied.
      {dos::kAccessDenied, ELOOP, "a symbolic link, not a plain file"},
      {dos::kAccessDenied, EISDIR, "a directory, not a plain file"},
      // errno left by a later call, telling another error: the DOS meaning.
      {dos::kFileNotFound, EACCES, std::strerror(ENOENT)},
      {dos::kAccessDenied, ENOSPC, std::strerror(EACCES)},
      // No errno at all.
      {dos::kPathNotFound, 0, "a directory on the way is missing"},
      {dos::kTooManyOpenFiles, 0, std::strerror(EMFILE)},
      {dos::kWriteFault, 0, "write failed"},
      {dos::kNotOpen, 0, "file error 103"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("DOS error " + std::to_string(r.dosError) + ", errno " + std::to_string(r.errnoAfter));
    EXPECT_EQ(r.says, DosReason(r.dosError, r.errnoAfter));
  }
}

}  // namespace
}  // namespace platform
