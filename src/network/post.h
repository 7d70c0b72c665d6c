// A post of the shared wall: one caller's line, or a removal of one, as it
// travels between boards. Its id is "origin:seq": the board it was posted on
// (an FTN address such as 1:2/3, or a tag) and a number that board never uses
// twice. Every post is signed by its board (a removal may instead be signed
// by one of the network's moderators) over CanonicalBytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ftn {

struct Post {
  std::string origin;      // the board it was posted on
  uint64_t seq = 0;        // the board's number for it
  int node = 0;            // the door's node (0: the sysop's tool)
  std::string user;        // who posted or removed, UTF-8
  int64_t time = 0;        // seconds since 1970, UTC, at the origin
  std::string bytes;       // the wall line, CP437 (a removal: the line it took, for the record)
  std::string area;        // the echomail area's tag
  std::string removes;     // a removal: the id of the post it removes
  std::string why;         // a removal: the reason given
  std::string moderator;   // a removal signed by a moderator: the moderator's name
  std::string signature;   // 64 bytes, Ed25519

  std::string Id() const { return origin + ":" + std::to_string(seq); }
  bool IsRemoval() const { return !removes.empty(); }
};

// Splits "origin:seq" at its last colon; false when it is not an id.
bool ParseId(std::string_view id, std::string& origin, uint64_t& seq);

// The bytes a post's signature covers: every field but the signature, each
// named and length-prefixed, so no two posts share them.
std::string CanonicalBytes(const Post& p);

// "" or why the post's fields are not a post any board would make (an empty
// or overlong board or area, a line with control bytes or longer than a wall
// line, a removal of no id).
std::string CheckFields(const Post& p);

// The longest wall line and user name a post may carry.
inline constexpr size_t kMaxLineBytes = 255;
inline constexpr size_t kMaxUserBytes = 64;
inline constexpr size_t kMaxBoardBytes = 64;

// "2026-12-24T13:05:09Z" <-> seconds; false for any other text.
bool ParseIsoTime(std::string_view text, int64_t& t);
std::string IsoTime(int64_t t);

// Bytes as lower-case hex and back; FromHex is false for anything else.
std::string Hex(std::string_view bytes);
bool FromHex(std::string_view hex, std::string& bytes);

// Bytes as base64 (RFC 4648's alphabet, padded) and back; FromBase64 is false
// for anything else, a padding bit set included.
std::string Base64(std::string_view bytes);
bool FromBase64(std::string_view text, std::string& bytes);

}  // namespace ftn
