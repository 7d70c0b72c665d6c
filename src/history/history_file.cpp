#include "history/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "charset/cp437.h"
#include "charset/hex_text.h"
#include "history/history_scan.h"
#include "platform/plain_file.h"

namespace history {

namespace {

using Json = nlohmann::ordered_json;

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// A failed open, a refusal of anything but a plain file in its own words.
std::string OpenErrno(const std::string& what, const std::string& path) {
  const std::string refusal = platform::PlainFileRefusal(errno);
  return refusal.empty() ? Errno(what, path) : what + " " + path + ": " + refusal;
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The offset just past the file's last line end (0 when it has none).
bool EndOfLastLine(int fd, off_t size, off_t& end) {
  char block[4096];
  off_t at = size;
  while (at > 0) {
    const off_t start = at > static_cast<off_t>(sizeof block) ? at - static_cast<off_t>(sizeof block) : 0;
    const ssize_t n = ::pread(fd, block, static_cast<size_t>(at - start), start);
    if (n != at - start) {
      if (n >= 0) errno = EIO;
      return false;
    }
    for (ssize_t i = n - 1; i >= 0; --i) {
      if (block[i] == '\n') {
        end = start + i + 1;
        return true;
      }
    }
    at = start;
  }
  end = 0;
  return true;
}

void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}


}  // namespace

std::string IsoTime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string Cp437Text(std::string_view bytes) { return charset::Cp437ToUtf8(bytes); }

std::string Encode(const Entry& e) {
  Json j;
  j["time"] = e.time;
  j["node"] = e.node;
  j["user"] = e.user;
  j["line"] = Cp437Text(e.bytes);
  j["bytes"] = charset::HexText(e.bytes);
  if (e.removed) j["removed"] = *e.removed;
  const std::pair<const char*, const std::string*> shared[] = {
      {"id", &e.id},   {"origin", &e.origin},       {"area", &e.area}, {"removes", &e.removes},
      {"why", &e.why}, {"moderator", &e.moderator}, {"sig", &e.sig},   {"received", &e.received}};
  for (const auto& [name, value] : shared)
    if (!value->empty()) j[name] = *value;
  if (e.localOnly) j["local"] = true;
  // A host user name need not be UTF-8: a bad byte shows as U+FFFD rather
  // than failing the record.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool Decode(std::string_view line, Entry& e) {
  const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
  if (!j.is_object()) return false;
  const auto time = j.find("time"), node = j.find("node"), user = j.find("user"),
             bytes = j.find("bytes"), removed = j.find("removed");
  if (time == j.end() || !time->is_string()) return false;
  if (node == j.end() || !node->is_number_integer()) return false;
  if (user == j.end() || !user->is_string()) return false;
  if (bytes == j.end() || !bytes->is_string()) return false;
  Entry out;
  out.time = time->get<std::string>();
  const auto n = node->get<int64_t>();
  if (n < 0 || n > 255) return false;
  out.node = static_cast<int>(n);
  out.user = user->get<std::string>();
  if (!charset::FromHexText(bytes->get<std::string>(), out.bytes)) return false;
  if (removed != j.end()) {
    if (!removed->is_number_integer()) return false;
    const auto r = removed->get<int64_t>();
    if (r < 1 || r > 10) return false;
    out.removed = static_cast<int>(r);
  }
  const std::pair<const char*, std::string*> shared[] = {
      {"id", &out.id},   {"origin", &out.origin},       {"area", &out.area}, {"removes", &out.removes},
      {"why", &out.why}, {"moderator", &out.moderator}, {"sig", &out.sig},   {"received", &out.received}};
  for (const auto& [name, value] : shared) {
    const auto field = j.find(name);
    if (field == j.end()) continue;
    if (!field->is_string()) return false;
    *value = field->get<std::string>();
  }
  if (const auto local = j.find("local"); local != j.end()) {
    if (!local->is_boolean()) return false;
    out.localOnly = local->get<bool>();
  }
  e = std::move(out);
  return true;
}

std::string Append(const std::string& path, const Entry& e) {
  const platform::PlainOpen opened = platform::OpenPlainFile(path, O_RDWR | O_CREAT | O_APPEND);
  const int fd = opened.fd;
  if (fd < 0) return OpenErrno("cannot write", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::string error = Errno("cannot write", path);
    ::close(fd);
    return error;
  }
  // A line a killed writer left without its end is cut away first, so the new
  // entry starts a line of its own.
  off_t end = st.st_size;
  if (st.st_size > 0 && (!EndOfLastLine(fd, st.st_size, end) || (end != st.st_size && ::ftruncate(fd, end) != 0))) {
    const std::string error = Errno("cannot repair", path);
    ::close(fd);
    return error;
  }
  const bool ok = WriteAll(fd, Encode(e) + "\n") && ::fsync(fd) == 0;
  const std::string error = ok ? std::string() : Errno("cannot write", path);
  if (::close(fd) != 0 && ok) return Errno("cannot write", path);
  if (!ok) return error;
  if (opened.created) SyncDirectoryOf(path);
  return {};
}

ReadResult Read(const std::string& path) {
  ReadResult result;
  const ScanResult scan = ForEachEntry(path, [&](Entry&& e) {
    result.entries.push_back(std::move(e));
    return true;
  });
  result.damaged = scan.damaged;
  result.cutOff = scan.cutOff;
  result.error = scan.error;
  return result;
}

}  // namespace history
