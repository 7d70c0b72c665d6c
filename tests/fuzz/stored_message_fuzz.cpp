// A stored message (NNN.MSG) as the area's reader takes it, whatever the file
// holds. Reading never fails past the header's size bounds; what reads writes
// back to bytes that read as the same message (header texts cut to their room).
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "network/stored_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ftn::Message first;
  const std::string error = ftn::DecodeStoredMessage(bytes, first);
  const bool sized = size >= ftn::kStoredHeaderSize && size <= ftn::kMaxStoredMessageSize;
  FUZZ_CHECK(error.empty() == sized, "only the size refuses a message: " + error);
  if (!error.empty()) return 0;
  FUZZ_CHECK(first.fromName.size() <= 36 && first.subject.size() <= 72 && first.dateTime.size() <= 20,
             "a header field reads past its room");

  ftn::Message again;
  FUZZ_CHECK(ftn::DecodeStoredMessage(ftn::EncodeStoredMessage(first), again).empty(), "a written message is refused");
  FUZZ_CHECK(first.fromName.starts_with(again.fromName) && first.toName.starts_with(again.toName) &&
                 first.subject.starts_with(again.subject) && first.dateTime.starts_with(again.dateTime),
             "a header field changed on the way back");
  FUZZ_CHECK(again.orig == first.orig && again.dest == first.dest && again.attributes == first.attributes,
             "a header word changed on the way back");
  FUZZ_CHECK(again.kludges == first.kludges && again.text == first.text && again.seenBy == first.seenBy &&
                 again.path == first.path,
             "the text changed on the way back");
  return 0;
}
