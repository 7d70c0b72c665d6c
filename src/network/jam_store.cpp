#include "network/jam_store.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "network/jam_message.h"
#include "network/network_log.h"

namespace ftn {

namespace {

using namespace ftn::jam;

// Index records read at a time.
constexpr uint64_t kIndexChunk = 8192;
// Damaged messages a read names one by one; the rest are counted in one line.
constexpr size_t kMaxNotes = 100;
// The format's own limits on what a writer stores.
constexpr size_t kMaxNameBytes = 100;
constexpr size_t kMaxKludgeBytes = 255;

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

std::string ReadBaseHeader(const BaseFiles& files, BaseHeader& h) {
  std::string bytes;
  if (!files.ReadAt(kHeaders, 0, kBaseHeaderSize, bytes) || !DecodeBaseHeader(bytes, h)) {
    return files.Name(kHeaders) + ": not a JAM base (no JAM base header)";
  }
  if (h.baseMsgNum == 0) return files.Name(kHeaders) + ": damaged JAM base (lowest message number 0)";
  return "";
}

// What a writer refuses before it touches the base.
std::string CheckFits(const Message& m) {
  if (m.fromName.size() > kMaxNameBytes || m.toName.size() > kMaxNameBytes || m.subject.size() > kMaxNameBytes) {
    return "a name or subject longer than a JAM base holds";
  }
  size_t total = 0;
  for (const std::string& k : m.kludges) {
    if (k.size() > kMaxKludgeBytes) return "a kludge line longer than a JAM base holds";
    total += k.size() + kSubfieldHeadSize;
  }
  for (const auto* lines : {&m.seenBy, &m.path}) {
    for (const std::string& l : *lines) total += l.size() + kSubfieldHeadSize;
  }
  if (total + 5 * (kSubfieldHeadSize + kMaxNameBytes) > kMaxSubfieldBytes) return "too many kludge lines";
  if (m.text.size() > kMaxTextBytes) return "a text longer than " + std::to_string(kMaxTextBytes) + " bytes";
  return "";
}

}  // namespace

JamStore::JamStore(std::string path, size_t readBudget) : path_(std::move(path)), readBudget_(readBudget) {}

JamStore::~JamStore() = default;

std::string JamStore::ReadFrom(uint64_t from, std::vector<Message>& out, uint64_t& next, size_t& skipped) {
  notes_.clear();
  skipped = 0;
  next = from;
  BaseFiles files;
  bool missing = false;
  std::string error = files.OpenForReading(path_, missing);
  // A .jhr still empty: a base its first writer is making.
  if (!error.empty() || missing || files.Size(kHeaders) == 0) return error;
  BaseHeader h;
  if (error = files.Lock(false); !error.empty()) return error;
  if (error = ReadBaseHeader(files, h); !error.empty()) return error;
  const uint64_t records = files.Size(kIndex) / kIndexRecordSize;
  const uint64_t end = h.baseMsgNum + records;  // the next number to come
  // A base made anew or renumbered since the last read is read again whole
  // (what was read before is known by its ids).
  uint64_t number = from + 1 > end ? h.baseMsgNum : std::max<uint64_t>(from + 1, h.baseMsgNum);
  std::string chunk;
  size_t taken = 0;
  while (number < end) {
    const uint64_t count = std::min(kIndexChunk, end - number);
    if (!files.ReadAt(kIndex, (number - h.baseMsgNum) * kIndexRecordSize, count * kIndexRecordSize, chunk)) {
      return files.Name(kIndex) + ": cannot be read";
    }
    for (uint64_t i = 0; i < count; ++i, ++number) {
      if (taken >= readBudget_) {
        next = number - 1;
        return "";
      }
      Message m;
      bool present = false;
      const IndexRecord index = DecodeIndex(std::string_view(chunk).substr(i * kIndexRecordSize));
      const std::string why = ReadMessage(files, index, m, present);
      if (!why.empty()) {
        if (++skipped <= kMaxNotes) Note(files.Name(kHeaders) + ": message " + std::to_string(number) + " skipped: " + why);
      } else if (present) {
        taken += m.text.size() + kFixedHeaderSize;
        for (const std::string& k : m.kludges) taken += k.size();
        out.push_back(std::move(m));
      }
    }
  }
  next = end - 1;
  if (skipped > kMaxNotes) {
    Note(files.Name(kHeaders) + ": " + std::to_string(skipped - kMaxNotes) + " more damaged messages skipped");
  }
  return "";
}

void JamStore::Note(const std::string& line) {
  notes_.push_back(line);
  LogLine(line);
}

std::string JamStore::ReadMessage(const BaseFiles& files, const IndexRecord& index, Message& m, bool& present) {
  if (index.Empty()) return "";
  const uint64_t headers = files.Size(kHeaders);
  std::string bytes;
  FixedHeader h;
  if (index.headerOffset < kBaseHeaderSize || index.headerOffset + uint64_t{kFixedHeaderSize} > headers) {
    return "its header lies outside the .jhr";
  }
  if (!files.ReadAt(kHeaders, index.headerOffset, kFixedHeaderSize, bytes) || !DecodeFixedHeader(bytes, h)) {
    return "no JAM message header where the index points";
  }
  if (h.attribute & kDeleted) return "";
  if (h.subfieldLen > kMaxSubfieldBytes ||
      index.headerOffset + uint64_t{kFixedHeaderSize} + h.subfieldLen > headers) {
    return "its subfields run past the end of the .jhr";
  }
  std::string subfields;
  if (!files.ReadAt(kHeaders, index.headerOffset + kFixedHeaderSize, h.subfieldLen, subfields)) {
    return "its subfields cannot be read";
  }
  if (h.textLen > kMaxTextBytes) return "oversized (a text of " + std::to_string(h.textLen) + " bytes)";
  if (uint64_t{h.textOffset} + h.textLen > files.Size(kText)) {
    return "its text lies outside the .jdt";
  }
  if (!files.ReadAt(kText, h.textOffset, h.textLen, m.text)) return "its text cannot be read";
  if (std::string why = DecodeHeaderRecord(h, subfields, m); !why.empty()) return why;
  TakeTextKludges(m);
  present = true;
  return "";
}

std::string JamStore::OpenWriter() {
  if (writer_) return "";
  auto files = std::make_unique<BaseFiles>();
  if (std::string error = files->OpenForWriting(path_); !error.empty()) return error;
  writer_ = std::move(files);
  return "";
}

std::string JamStore::Add(const Message& m) {
  if (std::string why = CheckFits(m); !why.empty()) return path_ + ": message not added: " + why;
  if (std::string error = OpenWriter(); !error.empty()) return error;
  if (std::string error = writer_->Lock(true); !error.empty()) return error;
  std::string error = Append(m);
  writer_->Unlock();
  return error;
}

// The text first, then the header, the index record and the base header: a
// write cut short leaves text or a header no index record points to, which
// every reader passes over.
std::string JamStore::Append(const Message& m) {
  BaseFiles& files = *writer_;
  BaseHeader h;
  uint64_t headerEnd = files.Size(kHeaders);
  if (headerEnd == 0) {
    // An index or text left without its headers is no base to append to.
    if (files.Size(kIndex) != 0 || files.Size(kText) != 0) {
      return files.Name(kHeaders) + ": empty beside a .jdx or .jdt that is not: not written to";
    }
    h.dateCreated = Now();
    if (std::string error = files.WriteAt(kHeaders, 0, EncodeBaseHeader(h)); !error.empty()) return error;
    headerEnd = kBaseHeaderSize;
  } else if (std::string error = ReadBaseHeader(files, h); !error.empty()) {
    return error + ": not written to";
  }
  const uint64_t indexSize = files.Size(kIndex);
  if (indexSize % kIndexRecordSize != 0) return files.Name(kIndex) + ": damaged (a record cut short): not written to";
  const uint64_t number = h.baseMsgNum + indexSize / kIndexRecordSize;
  // The header and the text where the tossers that misread some numbers read
  // them right (a gap before them is never pointed to).
  const uint64_t textOffset = NextTosserReadable(files.Size(kText));
  headerEnd = NextTosserReadable(headerEnd);
  if (number > 0xffffffffu || textOffset > 0xffffffffu || headerEnd > 0xfffff000u) return path_ + ": the JAM base is full";
  const EncodedMessage encoded =
      EncodeMessage(m, static_cast<uint32_t>(number), static_cast<uint32_t>(textOffset), Now());
  if (encoded.text.size() > kMaxTextBytes) {
    return path_ + ": message not added: its text and kludges longer than " + std::to_string(kMaxTextBytes) + " bytes";
  }
  if (textOffset + encoded.text.size() > 0xffffffffu) return path_ + ": the JAM base is full";
  const IndexRecord index{Crc32Lower(m.toName), static_cast<uint32_t>(headerEnd)};
  ++h.activeMsgs;
  ++h.modCounter;
  for (auto [part, offset, bytes] : {std::tuple{kText, textOffset, encoded.text}, std::tuple{kHeaders, headerEnd, encoded.header},
                                     std::tuple{kIndex, indexSize, EncodeIndex(index)},
                                     std::tuple{kHeaders, uint64_t{0}, EncodeBaseHeader(h).substr(0, 24)}}) {
    if (std::string error = files.WriteAt(part, offset, bytes); !error.empty()) return error;
  }
  return "";
}

std::string JamStore::ReadHeader(BaseHeader& header, bool& missing) {
  BaseFiles files;
  std::string error = files.OpenForReading(path_, missing);
  if (!error.empty() || missing) return error;
  if (error = files.Lock(false); !error.empty()) return error;
  return ReadBaseHeader(files, header);
}

std::string JamStore::ReadLastRead(std::string_view user, LastRead& record, bool& found) {
  found = false;
  BaseFiles files;
  bool missing = false;
  std::string error = files.OpenForReading(path_, missing);
  if (!error.empty() || missing) return error;
  if (error = files.Lock(false); !error.empty()) return error;
  const uint32_t crc = Crc32Lower(user);
  std::string bytes;
  const uint64_t count = files.Size(kLastReads) / kLastReadSize;
  if (count > 0 && !files.ReadAt(kLastReads, 0, count * kLastReadSize, bytes)) return files.Name(kLastReads) + ": cannot be read";
  for (uint64_t i = 0; i < count; ++i) {
    const LastRead r = DecodeLastRead(std::string_view(bytes).substr(i * kLastReadSize));
    if (r.userCrc == crc && r.userId != kNoCrc) {
      record = r;
      found = true;
      return "";
    }
  }
  return "";
}

std::string JamStore::WriteLastRead(std::string_view user, uint32_t lastRead, uint32_t highRead) {
  if (std::string error = OpenWriter(); !error.empty()) return error;
  if (std::string error = writer_->Lock(true); !error.empty()) return error;
  const uint32_t crc = Crc32Lower(user);
  std::string bytes;
  const uint64_t count = writer_->Size(kLastReads) / kLastReadSize;
  std::string error;
  if (count > 0 && !writer_->ReadAt(kLastReads, 0, count * kLastReadSize, bytes)) {
    error = writer_->Name(kLastReads) + ": cannot be read";
  }
  uint64_t slot = count, freeSlot = count;
  uint32_t id = 0, unusedId = 0;
  for (uint64_t i = 0; error.empty() && i < count; ++i) {
    const LastRead r = DecodeLastRead(std::string_view(bytes).substr(i * kLastReadSize));
    const bool free = r.userCrc == kNoCrc && r.userId == kNoCrc;
    if (free && freeSlot == count) freeSlot = i;
    if (!free && r.userCrc == crc && slot == count) {
      slot = i;
      id = r.userId;
    }
    if (!free && r.userId != kNoCrc) unusedId = std::max(unusedId, r.userId + 1);
  }
  if (slot == count) {
    slot = freeSlot;
    id = unusedId;
  }
  if (error.empty()) {
    error = writer_->WriteAt(kLastReads, slot * kLastReadSize, EncodeLastRead(LastRead{crc, id, lastRead, highRead}));
  }
  writer_->Unlock();
  return error;
}

}  // namespace ftn
