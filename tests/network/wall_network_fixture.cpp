#include "network/wall_network_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

#include "history/history_file.h"
#include "network/board_key.h"
#include "network/post_log.h"
#include "network/post_message.h"
#include "network/shared_wall_fixture.h"
#include "support/door_process.h"
#include "support/host_files.h"

namespace testsupport {

WallNetwork::WallNetwork(const std::string& root, const std::vector<bool>& jamBoards) : net(root, jamBoards) {
  for (size_t i = 0; i < net.BoardCount(); ++i) {
    const FtnBoard& b = net.Board(i);
    std::string error;
    CreateRemoteNode(b.wallDir, {}, error, 1);
    const std::string keyPath = b.wallDir + "/vorlith.key";
    WriteFile(keyPath, "vorlith-key 1\nseed " + ftn::Hex(Seed(i)) + "\n");
    ::chmod(keyPath.c_str(), 0600);
    std::string trust = "# every other board of the network\n";
    for (size_t j = 0; j < net.BoardCount(); ++j) {
      if (j == i) continue;
      trust += "board " + FormatAddress(net.Board(j).address) + " " +
               ftn::Hex(ftn::KeyFromSeed(Seed(j)).publicKey) + "\n";
    }
    WriteFile(b.wallDir + "/vorlith.trust", trust);
  }
}

std::string WallNetwork::Seed(size_t i) const { return std::string(32, static_cast<char>('a' + i)); }

void WallNetwork::Post(size_t i, const std::string& line, int64_t time, const std::string& user, int node) {
  history::Entry e;
  e.time = ftn::IsoTime(time);
  e.node = node;
  e.user = user;
  e.bytes = line;
  history::Append(net.Board(i).wallDir + "/" + history::kHistoryFileName, e);
}

ProgramRun WallNetwork::NodeTool(size_t i, const std::vector<std::string>& args) {
  const FtnBoard& b = net.Board(i);
  std::vector<std::string> argv = {"env", "-i", "PATH=/usr/bin:/bin", "VORLITH_BOARD=" + FormatAddress(b.address),
                                    "VORLITH_AREA=" + b.area, std::string("VORLITH_AREA_TAG=") + FtnNetwork::kAreaTag};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) argv.push_back(std::string("ASAN_OPTIONS=") + asan);
  argv.push_back(testsupport::NodeTool());
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, b.wallDir);
}

ProgramRun WallNetwork::Sync(size_t i) { return NodeTool(i, {"sync", net.Board(i).wallDir}); }

std::string WallNetwork::Round() {
  auto syncAll = [this]() -> std::string {
    for (size_t i = 0; i < net.BoardCount(); ++i) {
      if (!net.Board(i).online) continue;
      const ProgramRun run = Sync(i);
      if (run.code != 0) return "sync on " + net.Board(i).name + " failed:\n" + run.output;
    }
    return "";
  };
  if (std::string e = syncAll(); !e.empty()) return e;
  if (std::string e = net.Round(); !e.empty()) return e;
  return syncAll();
}

std::vector<std::string> WallNetwork::WallLines(size_t i) const {
  const std::string bytes = ReadFile(net.Board(i).wallDir + "/vorlith.dat");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

std::vector<ftn::Post> WallNetwork::Posts(size_t i) const {
  std::vector<ftn::LoggedPost> logged;
  ReadPosts(net.Board(i).wallDir + "/" + history::kHistoryFileName, logged);
  std::vector<ftn::Post> posts;
  for (const ftn::LoggedPost& p : logged) posts.push_back(p.post);
  return posts;
}

std::string WallNetwork::History(size_t i) const {
  return ReadFile(net.Board(i).wallDir + "/" + history::kHistoryFileName);
}

std::string WallNetwork::SendFrom(size_t i, const ftn::Post& p, const std::string& seed) {
  const ftn::BoardKey key = ftn::KeyFromSeed(seed);
  ftn::Post signed_ = p;
  signed_.signature = ftn::Sign(key, ftn::CanonicalBytes(signed_));
  return SendRaw(i, ftn::PostToMessage(signed_, key.publicKey));
}

std::string WallNetwork::SendRaw(size_t i, const ftn::Message& m) {
  ftn::Message local = m;
  local.orig = net.Board(i).address;
  auto area = net.Area(net.Board(i));
  return area ? area->Add(local) : "no area";
}

std::vector<std::string> Padded(std::vector<std::string> lines) {
  while (lines.size() < 10) lines.insert(lines.begin(), " ");
  return lines;
}

}  // namespace testsupport
