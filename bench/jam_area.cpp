// The shared wall on a JAM base: 10,000 signed posts appended to a base as
// the sync leaves a board's posts for its tosser, a sync taking those 10,000
// in from the base, and a sync sending 10,000 of a board's own into one.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "history/history_file.h"
#include "network/board_key.h"
#include "network/jam_store.h"
#include "network/post_message.h"
#include "network/wall_sync.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr int kPosts = 10000;
constexpr int64_t kStart = 1798117509;

struct Dir {
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "vorlith-bench-jam-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Dir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ftn::SyncSettings Board(const Dir& wall, const std::string& area, const std::string& name, char seed) {
  ftn::SyncSettings s;
  s.wallDir = wall.path;
  s.area = "jam:" + area;
  s.board = name;
  s.keyPath = wall.path + "/vorlith.key";
  s.trustPath = wall.path + "/vorlith.trust";
  s.now = kStart + kPosts;
  Write(s.keyPath, "vorlith-key 1\nseed " + ftn::Hex(std::string(32, seed)) + "\n");
  ::chmod(s.keyPath.c_str(), 0600);
  return s;
}

// The network's posts appended to the base; "" or the first error.
std::string FillBase(const std::string& base, const std::string& origin, const ftn::BoardKey& key) {
  ftn::JamStore store(base);
  for (int i = 0; i < kPosts; ++i) {
    ftn::Post p;
    p.origin = origin;
    p.seq = static_cast<uint64_t>(i + 1);
    p.node = 1 + i % 8;
    p.user = "caller " + std::to_string(i % 50);
    p.time = kStart + i;
    p.bytes = "a line from the network, number " + std::to_string(i);
    p.area = "VORLITH";
    p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
    if (std::string error = store.Add(ftn::PostToMessage(p, key.publicKey)); !error.empty()) return error;
  }
  return "";
}

void FillHistory(const std::string& wallDir) {
  std::string text;
  for (int i = 0; i < kPosts; ++i) {
    history::Entry e;
    e.time = history::IsoTime(kStart + i);
    e.node = 1;
    e.user = "caller";
    e.bytes = "a line of this board, number " + std::to_string(i);
    text += history::Encode(e) + "\n";
  }
  Write(wallDir + "/" + history::kHistoryFileName, text);
}

}  // namespace

void MeasureJamArea(std::vector<Figure>& out) {
  std::fprintf(stderr, "shared wall on a JAM base: %d posts ...\n", kPosts);
  Dir wallA, wallB, areas;
  const ftn::BoardKey keyB = ftn::KeyFromSeed(std::string(32, 'b'));
  ftn::SyncSettings a = Board(wallA, areas.path + "/in", "1:2/1", 'a');
  ftn::SyncSettings b = Board(wallB, areas.path + "/out", "1:2/2", 'b');
  Write(a.trustPath, "board 1:2/2 " + ftn::Hex(keyB.publicKey) + "\nlimit board 100000 60\n");
  FillHistory(wallB.path);

  auto t0 = Clock::now();
  const std::string fillError = FillBase(areas.path + "/in", "1:2/2", keyB);
  const double fillS = SecondsSince(t0);
  ftn::SyncReport in, sent;
  t0 = Clock::now();
  const std::string inError = fillError.empty() ? ftn::RunSync(a, in) : fillError;
  const double inS = SecondsSince(t0);
  t0 = Clock::now();
  const std::string outError = ftn::RunSync(b, sent);
  const double outS = SecondsSince(t0);

  const bool fillOk = fillError.empty(), inOk = inError.empty() && in.imported == kPosts,
             outOk = outError.empty() && sent.exported == kPosts;
  out.push_back({"JAM base: 10,000 signed posts appended one by one (locked, written, counters kept)",
                 fillOk ? Fixed(fillS * 1000, 0) + " ms" : "failed: " + fillError, "-", "< 1 s",
                 Verdict(fillOk && fillS < 1.0)});
  out.push_back({"JAM base: a sync taking in 10,000 posts from it (read, verified, merged, wall written)",
                 inOk ? Fixed(inS * 1000, 0) + " ms" : "failed: " + inError, "-", "< 1 s",
                 Verdict(inOk && inS < 1.0)});
  out.push_back({"JAM base: a sync sending 10,000 of the board's posts into it",
                 outOk ? Fixed(outS * 1000, 0) + " ms" : "failed: " + outError, "-", "< 1 s",
                 Verdict(outOk && outS < 1.0)});
}

}  // namespace bench
