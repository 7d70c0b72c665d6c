#include "network/shared_wall_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "history/history_file.h"
#include "network/board_key.h"
#include "network/msg_area.h"
#include "network/network_log.h"
#include "network/stored_message.h"
#include "network/wall_sync.h"
#include "support/host_files.h"

namespace testsupport {

namespace fs = std::filesystem;

std::string ReadPosts(const std::string& path, std::vector<ftn::LoggedPost>& posts) {
  ftn::LogLines log;
  if (std::string error = ftn::ReadLogLines(path, log); !error.empty()) return error;
  posts.clear();
  for (const std::string& line : log.lines) {
    history::Entry e;
    ftn::LoggedPost p;
    if (history::Decode(line, e) && ftn::EntryToPost(e, p)) posts.push_back(std::move(p));
  }
  return {};
}

std::string TestBoard::PublicKey() const { return ftn::KeyFromSeed(seed).publicKey; }

SharedWallTest::SharedWallTest(int count, int64_t start) : now(start) {
  ftn::SetLogListener([this](const std::string& line) { log_.push_back(line); });
  for (int i = 0; i < count; ++i) {
    auto* b = new TestBoard;
    b->name = "1:2/" + std::to_string(i + 1);
    b->seed = std::string(32, static_cast<char>('a' + i));
    b->settings.wallDir = b->wall.path;
    b->settings.board = b->name;
    b->settings.area = b->area.path;
    b->settings.keyPath = b->wall.path + "/vorlith.key";
    b->settings.trustPath = b->wall.path + "/vorlith.trust";
    b->settings.lockWaitMillis = 2000;
    WriteFile(b->settings.keyPath, "vorlith-key 1\nseed " + ftn::Hex(b->seed) + "\n");
    ::chmod(b->settings.keyPath.c_str(), 0600);
    boards_.push_back(b);
  }
  for (TestBoard* b : boards_) {
    std::string trust = "# the other boards\n";
    for (TestBoard* other : boards_)
      if (other != b) trust += "board " + other->name + " " + ftn::Hex(other->PublicKey()) + "\n";
    WriteFile(b->settings.trustPath, trust);
  }
}

SharedWallTest::~SharedWallTest() {
  ftn::SetLogListener(nullptr);
  for (TestBoard* b : boards_) delete b;
}

void SharedWallTest::Post(int i, const std::string& line, const std::string& user, int node) {
  history::Entry e;
  e.time = ftn::IsoTime(now);
  e.node = node;
  e.user = user;
  e.bytes = line;
  history::Append(Board(i).wall.path + "/" + history::kHistoryFileName, e);
}

std::string SharedWallTest::Sync(int i, ftn::SyncReport* report) {
  ftn::SyncReport local;
  Board(i).settings.now = now;
  return ftn::RunSync(Board(i).settings, report ? *report : local);
}

void PutInArea(const std::string& area, const std::string& bytes) {
  const std::vector<std::string> files = AreaFiles(area);
  const uint64_t next = files.empty() ? 1 : std::stoull(fs::path(files.back()).stem().string()) + 1;
  WriteFile(area + "/" + std::to_string(next) + ".msg", bytes);
}

std::vector<std::string> AreaFiles(const std::string& area) {
  std::vector<ftn::StoredFile> files;
  ftn::ListMessageFiles(area, files);
  std::vector<std::string> paths;
  for (const ftn::StoredFile& f : files) paths.push_back(area + "/" + f.name);
  return paths;
}

// As a tosser scans an area: every local message not yet sent goes out (to
// the others' areas, tossed there as received mail) and is marked sent.
void SharedWallTest::Deliver(int from) {
  for (const std::string& path : AreaFiles(Board(from).area.path)) {
    ftn::Message m;
    if (!ftn::DecodeStoredMessage(ReadFile(path), m).empty()) continue;
    if (!(m.attributes & ftn::kAttrLocal) || (m.attributes & ftn::kAttrSent)) continue;
    ftn::Message tossed = m;
    tossed.attributes = 0;
    for (size_t j = 0; j < boards_.size(); ++j)
      if (static_cast<int>(j) != from) PutInArea(boards_[j]->area.path, ftn::EncodeStoredMessage(tossed));
    m.attributes |= ftn::kAttrSent;
    WriteFile(path, ftn::EncodeStoredMessage(m));
  }
}

void SharedWallTest::Round() {
  for (size_t i = 0; i < boards_.size(); ++i) Sync(static_cast<int>(i));
  for (size_t i = 0; i < boards_.size(); ++i) Deliver(static_cast<int>(i));
  for (size_t i = 0; i < boards_.size(); ++i) Sync(static_cast<int>(i));
}

std::vector<std::string> SharedWallTest::WallLines(int i) {
  const std::string bytes = ReadFile(Board(i).wall.path + "/vorlith.dat");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

std::string SharedWallTest::History(int i) {
  return ReadFile(Board(i).wall.path + "/" + history::kHistoryFileName);
}

std::vector<std::string> SharedWallTest::TakeLog() {
  std::vector<std::string> taken;
  taken.swap(log_);
  return taken;
}

}  // namespace testsupport
