// A board's Ed25519 key pair. The secret half lives in a file of mode 0600
// that only the sync reads (never the door), as "vorlith-key 1" and the
// 32-byte seed in hex; it is never printed. A key file that others may read,
// or that is a link, is refused.
#pragma once

#include <string>
#include <string_view>

namespace ftn {

struct BoardKey {
  std::string publicKey;  // 32 bytes
  std::string secretKey;  // 64 bytes (libsodium's seed and public key)
};

// Reads the key at `path`; when there is none and `create`, makes a new pair
// and writes it there (mode 0600), setting `created`. "" or what went wrong.
std::string LoadBoardKey(const std::string& path, bool create, BoardKey& key, bool& created);

// The 64-byte detached signature of `message`.
std::string Sign(const BoardKey& key, std::string_view message);

// True when `signature` is `publicKey`'s signature of `message`.
bool Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

// A key pair made from a 32-byte seed (the tests' fixed keys).
BoardKey KeyFromSeed(std::string_view seed);

}  // namespace ftn
