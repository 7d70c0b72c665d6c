#include "network/trust_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

#include "network/post.h"

namespace ftn {

namespace {

constexpr size_t kMaxTrustFile = 1 << 20;

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool Number(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool Key(const std::string& hex, std::string& key) { return FromHex(hex, key) && key.size() == 32; }

// One rule into `rules`; false when the line is no rule.
bool TakeRule(const std::vector<std::string>& w, const std::string& line, TrustRules& rules) {
  const std::string& what = w[0];
  int64_t a = 0, b = 0;
  std::string key;
  if (what == "board" && w.size() == 3 && Key(w[2], key)) {
    rules.boards[w[1]] = key;
  } else if (what == "moderator" && w.size() == 3 && Key(w[2], key)) {
    rules.moderators[w[1]] = key;
  } else if (what == "tofu" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
    rules.tofu = w[1] == "on";
  } else if (what == "limit" && w.size() == 4 && (w[1] == "board" || w[1] == "user") &&
             Number(w[2], 1, 1000000, a) && Number(w[3], 1, 100LL * 365 * 86400, b)) {
    (w[1] == "board" ? rules.boardLimit : rules.userLimit) = {static_cast<int>(a), b};
  } else if (what == "block" && w.size() == 2) {
    rules.blockedBoards.insert(w[1]);
  } else if (what == "block" && w.size() > 2) {
    // The author's name is the rest of the line, blanks and all.
    std::string rest = line.substr(0, line.find('#'));
    rest = rest.substr(rest.find(w[1], rest.find("block") + 5) + w[1].size());
    rest.erase(0, rest.find_first_not_of(" \t"));
    rest.erase(rest.find_last_not_of(" \t\r") + 1);
    rules.blockedUsers.insert({w[1], rest});
  } else if (what == "skew" && w.size() == 2 && Number(w[1], 0, 86400 * 365, a)) {
    rules.skew = a;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string ReadTrustFile(const std::string& path, TrustRules& rules) {
  rules = TrustRules{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? std::string() : "cannot read " + path + ": " + std::strerror(errno);
  struct stat st {};
  std::string text;
  std::string error;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) error = "cannot read " + path + ": not a file";
  else if (static_cast<size_t>(st.st_size) > kMaxTrustFile) error = path + " is too big for a trust file";
  else {
    text.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = ::read(fd, text.data(), text.size());
    if (n < 0) error = "cannot read " + path + ": " + std::strerror(errno);
    else text.resize(static_cast<size_t>(n));
  }
  ::close(fd);
  if (!error.empty()) return error;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> w = Words(line);
    if (!w.empty() && !TakeRule(w, line, rules))
      return path + " line " + std::to_string(number) + " is no rule: " + line.substr(0, 80);
  }
  return {};
}

std::string LearnBoardKey(const std::string& path, const std::string& origin, const std::string& publicKey,
                          const std::string& when) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd < 0) return "cannot add to " + path + ": " + std::strerror(errno);
  // A file without a last line end gets one first.
  struct stat st {};
  std::string line = "board " + origin + " " + Hex(publicKey) + "  # learned on first use, " + when + "\n";
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line = "\n" + line;
  }
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  const std::string error = ok ? std::string() : "cannot add to " + path + ": " + std::strerror(errno);
  ::close(fd);
  return error;
}

}  // namespace ftn
