// The shared wall on a JAM base: 10,000 signed posts appended to a base as
// the sync leaves a board's posts for its tosser, a sync taking those 10,000
// in from the base, and a sync sending 10,000 of a board's own into one.
#include <cstdio>

#include "bench_support.h"
#include "network/jam_store.h"
#include "wall_bench_fixture.h"

namespace bench {
namespace {

// The network's posts appended to the base; "" or the first error.
std::string FillBase(const std::string& base, const std::string& origin, const ftn::BoardKey& key) {
  ftn::JamStore store(base);
  for (int i = 0; i < kWallPosts; ++i)
    if (std::string error = store.Add(NetworkPost(origin, i, key)); !error.empty()) return error;
  return "";
}

}  // namespace

void MeasureJamArea(std::vector<Figure>& out) {
  std::fprintf(stderr, "shared wall on a JAM base: %d posts ...\n", kWallPosts);
  TempDir wallA("vorlith-bench-jam-"), wallB("vorlith-bench-jam-"), areas("vorlith-bench-jam-");
  const ftn::BoardKey keyB = ftn::KeyFromSeed(std::string(32, 'b'));
  ftn::SyncSettings a = WallBoard(wallA.path, "jam:" + areas.path + "/in", "1:2/1", 'a');
  ftn::SyncSettings b = WallBoard(wallB.path, "jam:" + areas.path + "/out", "1:2/2", 'b');
  WriteBytes(a.trustPath, "board 1:2/2 " + ftn::Hex(keyB.publicKey) + "\nlimit board 100000 60\n");
  FillBoardHistory(wallB.path);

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

  const bool fillOk = fillError.empty(), inOk = inError.empty() && in.imported == kWallPosts,
             outOk = outError.empty() && sent.exported == kWallPosts;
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
