#include "node/pending_file.h"

#include <cerrno>

#include "node/failure.h"
#include "platform/dos_reason.h"

namespace node {

namespace {

std::string Cannot(const std::string& target, int err, int errnoAfter) {
  return "cannot write " + target + ": " + platform::DosReason(err, errnoAfter);
}

}  // namespace

PendingFile::PendingFile(const std::string& target, Link link) : target_(target) {
  errno = 0;
  if (int err = platform::CreateRecordsAtHostPath(file_, target, 0, link == Link::Follow)) {
    const int errnoAfter = errno;
    platform::DiscardRecords(file_);
    FileFailure(Cannot(target_, err, errnoAfter));
  }
}

PendingFile::PendingFile(const std::string& target, std::span<const uint8_t> bytes, Link link)
    : PendingFile(target, link) {
  Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void PendingFile::Write(std::string_view bytes) {
  // One record of the size of the piece: the file is written as it comes.
  file_.recordSize = bytes.size();
  errno = 0;
  if (int err = platform::WriteRecord(file_, bytes.data())) {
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
