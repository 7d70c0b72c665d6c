#include "node/private_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace node {

namespace {

// The door cuts SYSTEM to 80 characters and adds a backslash; the name
// mkdtemp makes adds 20 to the base.
constexpr size_t kLongestBase = 50;

std::string TempBase() {
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp != nullptr ? tmp : "";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty() || base[0] != '/' || base.find('\\') != std::string::npos ||
      base.size() > kLongestBase || !std::filesystem::is_directory(base))
    return "/tmp";
  return base;
}

}  // namespace

PrivateDir::~PrivateDir() { Remove(); }

bool PrivateDir::Create(std::string& error) {
  std::string pattern = TempBase() + "/vorlith-node-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {  // mkdtemp makes it 0700
    error = "cannot make a private directory in " + TempBase() + ": " + std::strerror(errno);
    return false;
  }
  path_ = pattern;
  return true;
}

bool PrivateDir::WriteFile(const std::string& name, std::span<const uint8_t> bytes,
                           std::string& error) {
  const std::string path = path_ + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  const int writeErrno = errno;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(writeErrno);
  return ok;
}

void PrivateDir::Remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // removes links, never what they lead to
  path_.clear();
}

}  // namespace node
