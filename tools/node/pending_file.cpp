#include "node/pending_file.h"

#include "node/failure.h"

namespace node {

namespace {

std::string Cannot(const std::string& target, int err) {
  return "cannot write " + target + " (DOS error " + std::to_string(err) + ")";
}

}  // namespace

PendingFile::PendingFile(const std::string& target, std::span<const uint8_t> bytes) : target_(target) {
  int err = platform::CreateRecordsAtHostPath(file_, target, bytes.size());
  if (err == 0) err = platform::WriteRecord(file_, bytes.data());
  if (err != 0) {
    platform::DiscardRecords(file_);
    FileFailure(Cannot(target_, err));
  }
}

PendingFile::~PendingFile() { platform::DiscardRecords(file_); }

void PendingFile::Commit() {
  if (int err = platform::CloseRecords(file_)) FileFailure(Cannot(target_, err));
}

}  // namespace node
