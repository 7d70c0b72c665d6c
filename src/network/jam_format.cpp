#include "network/jam_format.h"

#include <array>
#include <cstring>

namespace ftn::jam {

namespace {

bool HasSignature(std::string_view bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kSignature, 4) == 0;
}

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

std::string EncodeBaseHeader(const BaseHeader& h) {
  std::string out(kSignature, 4);
  Put32(out, h.dateCreated);
  Put32(out, h.modCounter);
  Put32(out, h.activeMsgs);
  Put32(out, h.passwordCrc);
  Put32(out, h.baseMsgNum);
  out.resize(kBaseHeaderSize, '\0');
  return out;
}

bool DecodeBaseHeader(std::string_view bytes, BaseHeader& h) {
  if (bytes.size() < kBaseHeaderSize || !HasSignature(bytes)) return false;
  const char* p = bytes.data();
  h.dateCreated = Get32(p + 4);
  h.modCounter = Get32(p + 8);
  h.activeMsgs = Get32(p + 12);
  h.passwordCrc = Get32(p + 16);
  h.baseMsgNum = Get32(p + 20);
  return true;
}

std::string EncodeFixedHeader(const FixedHeader& h) {
  std::string out(kSignature, 4);
  Put16(out, h.revision);
  Put16(out, 0);
  for (uint32_t v : {h.subfieldLen, h.timesRead, h.msgIdCrc, h.replyCrc, h.replyTo, h.reply1st, h.replyNext,
                     h.dateWritten, h.dateReceived, h.dateProcessed, h.messageNumber, h.attribute, h.attribute2,
                     h.textOffset, h.textLen, h.passwordCrc, h.cost}) {
    Put32(out, v);
  }
  return out;
}

bool DecodeFixedHeader(std::string_view bytes, FixedHeader& h) {
  if (bytes.size() < kFixedHeaderSize || !HasSignature(bytes)) return false;
  const char* p = bytes.data();
  h.revision = Get16(p + 4);
  if (h.revision != kRevision) return false;
  uint32_t* fields[] = {&h.subfieldLen, &h.timesRead, &h.msgIdCrc, &h.replyCrc, &h.replyTo, &h.reply1st,
                        &h.replyNext, &h.dateWritten, &h.dateReceived, &h.dateProcessed, &h.messageNumber,
                        &h.attribute, &h.attribute2, &h.textOffset, &h.textLen, &h.passwordCrc, &h.cost};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = Get32(p + 8 + 4 * i);
  return true;
}

std::string EncodeIndex(const IndexRecord& r) {
  std::string out;
  Put32(out, r.receiverCrc);
  Put32(out, r.headerOffset);
  return out;
}

IndexRecord DecodeIndex(std::string_view bytes) {
  return IndexRecord{Get32(bytes.data()), Get32(bytes.data() + 4)};
}

std::string EncodeLastRead(const LastRead& r) {
  std::string out;
  for (uint32_t v : {r.userCrc, r.userId, r.lastReadMsg, r.highReadMsg}) Put32(out, v);
  return out;
}

LastRead DecodeLastRead(std::string_view bytes) {
  const char* p = bytes.data();
  return LastRead{Get32(p), Get32(p + 4), Get32(p + 8), Get32(p + 12)};
}

void PutSubfield(std::string& out, uint16_t id, std::string_view data) {
  Put16(out, id);
  Put16(out, 0);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.append(data);
}

uint32_t Crc32Lower(std::string_view text) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t crc = 0xffffffffu;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    crc = table[(crc ^ c) & 0xff] ^ (crc >> 8);
  }
  return crc;
}

uint64_t NextTosserReadable(uint64_t v) {
  while (v <= 0xffffffffu && !TosserReadable(v)) {
    // Past the lowest byte with its top bit set, which leaves the bytes below it 0.
    const uint64_t step = (v & 0x800000u) ? 0xffffffu : (v & 0x8000u) ? 0xffffu : 0xffu;
    v = (v | step) + 1;
  }
  return v;
}

}  // namespace ftn::jam
