#include "wall_bench_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "history/history_file.h"

namespace bench {

namespace fs = std::filesystem;

TempDir::TempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ftn::SyncSettings WallBoard(const std::string& wallDir, const std::string& area, const std::string& name, char seed) {
  ftn::SyncSettings s;
  s.wallDir = wallDir;
  s.area = area;
  s.board = name;
  s.keyPath = wallDir + "/vorlith.key";
  s.trustPath = wallDir + "/vorlith.trust";
  s.now = kWallStart + kWallPosts;
  WriteBytes(s.keyPath, "vorlith-key 1\nseed " + ftn::Hex(std::string(32, seed)) + "\n");
  ::chmod(s.keyPath.c_str(), 0600);
  return s;
}

ftn::Message NetworkPost(const std::string& origin, int i, const ftn::BoardKey& key) {
  ftn::Post p;
  p.origin = origin;
  p.seq = static_cast<uint64_t>(i + 1);
  p.node = 1 + i % 8;
  p.user = "caller " + std::to_string(i % 50);
  p.time = kWallStart + i;
  p.bytes = "a line from the network, number " + std::to_string(i);
  p.area = "VORLITH";
  p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
  return ftn::PostToMessage(p, key.publicKey);
}

void FillBoardHistory(const std::string& wallDir) {
  std::string text;
  for (int i = 0; i < kWallPosts; ++i) {
    history::Entry e;
    e.time = history::IsoTime(kWallStart + i);
    e.node = 1;
    e.user = "caller";
    e.bytes = "a line of this board, number " + std::to_string(i);
    text += history::Encode(e) + "\n";
  }
  WriteBytes(wallDir + "/" + history::kHistoryFileName, text);
}

}  // namespace bench
