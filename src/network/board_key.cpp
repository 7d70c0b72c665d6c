#include "network/board_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "network/post.h"

namespace ftn {

namespace {

constexpr const char* kKeyHeader = "vorlith-key 1\n";
constexpr size_t kMaxKeyFile = 4096;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string ReadKeyFile(const std::string& path, BoardKey& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Errno("cannot read the board's key", path);
  struct stat st {};
  std::string error;
  char text[kMaxKeyFile];
  ssize_t n = 0;
  if (::fstat(fd, &st) != 0) error = Errno("cannot read the board's key", path);
  else if (!S_ISREG(st.st_mode)) error = "the board's key " + path + " is not a file";
  else if ((st.st_mode & 077) != 0) error = "the board's key " + path + " may be read by others: chmod 600 it";
  else if ((n = ::read(fd, text, sizeof text)) < 0) error = Errno("cannot read the board's key", path);
  ::close(fd);
  if (!error.empty()) return error;
  std::string_view content(text, static_cast<size_t>(n));
  const std::string_view header(kKeyHeader);
  std::string seed;
  if (!content.starts_with(header)) return "the board's key " + path + " is not a Vorlith key file";
  content.remove_prefix(header.size());
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
  if (!content.starts_with("seed ") || !FromHex(content.substr(5), seed) || seed.size() != crypto_sign_SEEDBYTES)
    return "the board's key " + path + " is damaged";
  key = KeyFromSeed(seed);
  sodium_memzero(seed.data(), seed.size());
  sodium_memzero(text, sizeof text);
  return {};
}

std::string WriteNewKey(const std::string& path, BoardKey& key) {
  std::string seed(crypto_sign_SEEDBYTES, '\0');
  randombytes_buf(seed.data(), seed.size());
  key = KeyFromSeed(seed);
  std::string text = std::string(kKeyHeader) + "seed " + Hex(seed) + "\n";
  sodium_memzero(seed.data(), seed.size());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return Errno("cannot make the board's key", path);
  const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
  sodium_memzero(text.data(), text.size());
  const std::string error = ok ? std::string() : Errno("cannot write the board's key", path);
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  return error;
}

}  // namespace

BoardKey KeyFromSeed(std::string_view seed) {
  BoardKey key;
  if (!SodiumReady() || seed.size() != crypto_sign_SEEDBYTES) return key;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  key.publicKey.assign(reinterpret_cast<char*>(pk), sizeof pk);
  key.secretKey.assign(reinterpret_cast<char*>(sk), sizeof sk);
  sodium_memzero(sk, sizeof sk);
  return key;
}

std::string LoadBoardKey(const std::string& path, bool create, BoardKey& key, bool& created) {
  created = false;
  if (!SodiumReady()) return "libsodium cannot start";
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    if (!create) return "no board key at " + path;
    if (std::string error = WriteNewKey(path, key); !error.empty()) return error;
    created = true;
    return {};
  }
  return ReadKeyFile(path, key);
}

std::string Sign(const BoardKey& key, std::string_view message) {
  unsigned char sig[crypto_sign_BYTES];
  if (!SodiumReady() || key.secretKey.size() != crypto_sign_SECRETKEYBYTES) return {};
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(key.secretKey.data()));
  return std::string(reinterpret_cast<char*>(sig), sizeof sig);
}

bool Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (!SodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace ftn
