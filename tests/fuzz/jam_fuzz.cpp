// A JAM message base as found in the area (a tosser's, a damaged one,
// garbage) as the sync reads it and appends to it. A base is read or refused,
// never read past its files; every message read is within the message's
// bounds; each skipped message has its note (a hundred, then their count);
// and after an append to a base that reads, reading on from where the last
// read ended gives exactly the message appended.
//
// Input: two little-endian 16-bit lengths, then the .jhr (first length), the
// .jdx (second length) and the .jdt (the rest).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "network/jam_format.h"
#include "network/jam_store.h"

namespace {

ftn::Message Appended() {
  ftn::Message m;
  m.fromName = "Fuzz";
  m.toName = "All";
  m.subject = "wall";
  m.dateTime = "24 Dec 26  13:05:09";
  m.orig = {1, 2, 3, 0};
  m.kludges = {"MSGID: 1:2/3 1", "VORLITH: fuzz"};
  m.text = "the appended line\r";
  m.seenBy = {"2/1 3"};
  return m;
}

void CheckBounded(const std::vector<ftn::Message>& got) {
  for (const ftn::Message& m : got) {
    FUZZ_CHECK(m.fromName.size() <= 35 && m.toName.size() <= 35 && m.subject.size() <= 71, "a name too long");
    FUZZ_CHECK(m.text.size() <= ftn::jam::kMaxTextBytes, "a text past the bound");
    FUZZ_CHECK(m.dateTime.size() == 19, "a date not in the stored form");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string rest = in.size() >= 4 ? in.substr(4) : "";
  const size_t a = in.size() >= 4 ? ftn::jam::Get16(in.data()) % (rest.size() + 1) : 0;
  const std::string jhr = rest.substr(0, a);
  rest = rest.substr(a);
  const size_t b = in.size() >= 4 ? ftn::jam::Get16(in.data() + 2) % (rest.size() + 1) : 0;
  const std::string base = fuzz::ScratchDir() + "/area";
  fuzz::WriteFileBytes(base + ".jhr", jhr);
  fuzz::WriteFileBytes(base + ".jdx", rest.substr(0, b));
  fuzz::WriteFileBytes(base + ".jdt", rest.substr(b));
  fuzz::WriteFileBytes(base + ".jlr", "");

  ftn::JamStore store(base);
  std::vector<ftn::Message> got;
  uint64_t next = 0;
  size_t skipped = 0;
  const std::string error = store.ReadFrom(0, got, next, skipped);
  CheckBounded(got);
  FUZZ_CHECK(store.SkipNotes().size() == (skipped <= 100 ? skipped : 101),
             "a skipped message without its note, or more than a hundred notes and their count");
  FUZZ_CHECK(got.size() + skipped <= b / ftn::jam::kIndexRecordSize, "more messages than index records");
  if (!error.empty()) {
    FUZZ_CHECK(got.empty() && skipped == 0, "a refused base gave messages");
    return 0;
  }

  const ftn::Message m = Appended();
  if (!store.Add(m).empty()) return 0;  // a base with an index cut short, or one that is full
  std::vector<ftn::Message> after;
  uint64_t again = 0;
  FUZZ_CHECK(store.ReadFrom(next, after, again, skipped).empty(), "the base no longer reads");
  FUZZ_CHECK(after.size() == 1 && skipped == 0, "reading on did not give the one message appended");
  FUZZ_CHECK(after[0].text == m.text && after[0].kludges == m.kludges && after[0].fromName == m.fromName &&
                 after[0].seenBy == m.seenBy && after[0].orig == m.orig,
             "the appended message did not read back as written");
  FUZZ_CHECK(again == next + 1, "the next position did not move by one");
  return 0;
}
