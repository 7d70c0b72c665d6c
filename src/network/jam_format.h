// The JAM message base's records as they lie on disk: the base header at the
// start of the .jhr, each message's fixed header and its subfields, the .jdx
// index records and the .jlr lastread records. Every number is a little-endian
// 32-bit (or 16-bit) field, whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ftn::jam {

inline constexpr char kSignature[4] = {'J', 'A', 'M', '\0'};
inline constexpr size_t kBaseHeaderSize = 1024;
inline constexpr size_t kFixedHeaderSize = 76;
inline constexpr size_t kSubfieldHeadSize = 8;
inline constexpr size_t kIndexRecordSize = 8;
inline constexpr size_t kLastReadSize = 16;
inline constexpr uint16_t kRevision = 1;
// No password, no CRC: the seed itself.
inline constexpr uint32_t kNoCrc = 0xffffffffu;

// What a reader takes from one message at most; larger ones are damage here
// (the wall's posts are a few hundred bytes; a stored message holds 64 KiB).
inline constexpr uint32_t kMaxSubfieldBytes = 64 * 1024;
inline constexpr uint32_t kMaxTextBytes = 64 * 1024;
// What one read returns at most (headers and texts together): the rest waits
// for the next read, so index records that all point at one long message
// cannot make a read hold more than this.
inline constexpr size_t kReadBudget = 32 * 1024 * 1024;

// Subfield ids (LoID).
enum Subfield : uint16_t {
  kOrigAddress = 0,
  kDestAddress = 1,
  kSenderName = 2,
  kReceiverName = 3,
  kMsgId = 4,
  kReplyId = 5,
  kSubject = 6,
  kPid = 7,
  kTrace = 8,
  kFtsKludge = 2000,
  kSeenBy2D = 2001,
  kPath2D = 2002,
  kFlags = 2003,
  kTzUtcInfo = 2004,
};

// Message attributes.
enum Attribute : uint32_t {
  kLocal = 0x00000001,
  kInTransit = 0x00000002,
  kPrivate = 0x00000004,
  kRead = 0x00000008,
  kSent = 0x00000010,
  kKillSent = 0x00000020,
  kHold = 0x00000080,
  kCrash = 0x00000100,
  kFileRequest = 0x00001000,
  kFileAttach = 0x00002000,
  kReceiptReq = 0x00010000,
  kOrphan = 0x00040000,
  kTypeEcho = 0x01000000,
  kDeleted = 0x80000000,
};

struct BaseHeader {
  uint32_t dateCreated = 0;
  uint32_t modCounter = 0;
  uint32_t activeMsgs = 0;
  uint32_t passwordCrc = kNoCrc;
  uint32_t baseMsgNum = 1;
};

struct FixedHeader {
  uint16_t revision = kRevision;
  uint32_t subfieldLen = 0;
  uint32_t timesRead = 0;
  uint32_t msgIdCrc = kNoCrc;
  uint32_t replyCrc = kNoCrc;
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
  uint32_t dateWritten = 0;
  uint32_t dateReceived = 0;
  uint32_t dateProcessed = 0;
  uint32_t messageNumber = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t textOffset = 0;
  uint32_t textLen = 0;
  uint32_t passwordCrc = kNoCrc;
  uint32_t cost = 0;
};

struct IndexRecord {
  uint32_t receiverCrc = kNoCrc;
  uint32_t headerOffset = kNoCrc;
  // Both fields -1: the number has no message (removed by a maintenance run).
  bool Empty() const { return receiverCrc == kNoCrc && headerOffset == kNoCrc; }
};

struct LastRead {
  uint32_t userCrc = kNoCrc;
  uint32_t userId = kNoCrc;
  uint32_t lastReadMsg = 0;
  uint32_t highReadMsg = 0;
};

inline uint32_t Get32(const char* p) {
  auto b = [p](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
inline uint16_t Get16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
inline void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}
inline void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

// The records' encodings. A decode takes exactly the record's size of bytes
// and returns false on a wrong signature or revision.
std::string EncodeBaseHeader(const BaseHeader& h);
bool DecodeBaseHeader(std::string_view bytes, BaseHeader& h);
std::string EncodeFixedHeader(const FixedHeader& h);
bool DecodeFixedHeader(std::string_view bytes, FixedHeader& h);
std::string EncodeIndex(const IndexRecord& r);
IndexRecord DecodeIndex(std::string_view bytes);
std::string EncodeLastRead(const LastRead& r);
LastRead DecodeLastRead(std::string_view bytes);

// One subfield appended to `out`: its id, length and data.
void PutSubfield(std::string& out, uint16_t id, std::string_view data);

// The CRC-32 the format keys names and ids by: polynomial EDB88320h, seed
// FFFFFFFFh, no final inversion, over the text with A-Z taken as a-z.
uint32_t Crc32Lower(std::string_view text);

// Some tossers (Debian's crashmail 1.7 among them) read a header's numbers
// byte by byte as signed bytes: a number whose lower three bytes have their
// top bit set reads as another. What a writer lays out for them to read keeps
// its offsets and lengths to numbers they read right.
inline constexpr bool TosserReadable(uint64_t v) { return v <= 0xffffffffu && (v & 0x808080u) == 0; }
// The least number at or above `v` those tossers read right (above 32 bits
// when there is none).
uint64_t NextTosserReadable(uint64_t v);

}  // namespace ftn::jam
