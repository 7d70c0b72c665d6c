#include "node/pending_file.h"

#include <cerrno>

#include "node/dos_reason.h"
#include "node/failure.h"

namespace node {

namespace {

std::string Cannot(const std::string& target, int err, int errnoAfter) {
  return "cannot write " + target + ": " + DosReason(err, errnoAfter);
}

}  // namespace

PendingFile::PendingFile(const std::string& target, std::span<const uint8_t> bytes) : target_(target) {
  errno = 0;
  int err = platform::CreateRecordsAtHostPath(file_, target, bytes.size());
  if (err == 0) err = platform::WriteRecord(file_, bytes.data());
  if (err != 0) {
    const int errnoAfter = errno;
    platform::DiscardRecords(file_);
    FileFailure(Cannot(target_, err, errnoAfter));
  }
}

PendingFile::~PendingFile() { platform::DiscardRecords(file_); }

void PendingFile::Commit() {
  errno = 0;
  if (int err = platform::CloseRecords(file_)) FileFailure(Cannot(target_, err, errno));
}

}  // namespace node
