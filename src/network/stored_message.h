// The stored message of an FTN message directory (NNN.MSG): a 190-byte header
// (from, to, subject, date as NUL-terminated fields of 36, 36, 72 and 20
// bytes, then thirteen little-endian 16-bit words: times read, destination
// node, origin node, cost, origin net, destination net, destination zone,
// origin zone, destination point, origin point, reply to, attributes, next
// reply) and the text up to its NUL: lines ending in CR, kludge lines starting
// with 01h, "SEEN-BY: " lines, and 01h "PATH: " lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "network/ftn_message.h"

namespace ftn {

inline constexpr size_t kStoredHeaderSize = 190;
// No message of the wall comes near this; a bigger file is not one of ours.
inline constexpr size_t kMaxStoredMessageSize = 64 * 1024;

// The stored message's attribute bits used here.
inline constexpr uint16_t kAttrSent = 0x0008;
inline constexpr uint16_t kAttrLocal = 0x0100;

// The file's bytes for `m`. Header fields longer than their room are cut.
std::string EncodeStoredMessage(const Message& m);

// Reads a stored message; "" or why the bytes are not one (one line).
std::string DecodeStoredMessage(std::string_view bytes, Message& m);

// "DD Mon YY  HH:MM:SS" for a UTC time, as stored messages date themselves.
std::string FtsDateTime(int64_t unixTime);

}  // namespace ftn
