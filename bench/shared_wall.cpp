// The shared wall: one sync that takes in 10,000 posts from the network, one
// that sends 10,000 of the board's own, a sync with nothing new on a log of
// that size (what cron runs most), and a caller's visit on a board whose
// history is that log, set against the same visit on a board of its own.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "history/history_file.h"
#include "network/stored_message.h"
#include "wall_bench_fixture.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr int kVisits = 15;

// The network's posts, as the tosser left them in the area.
void FillArea(const std::string& area, const std::string& origin, const ftn::BoardKey& key) {
  for (int i = 0; i < kWallPosts; ++i)
    WriteBytes(area + "/" + std::to_string(i + 1) + ".msg", ftn::EncodeStoredMessage(NetworkPost(origin, i, key)));
}

double TimedSync(const ftn::SyncSettings& s, ftn::SyncReport& report, std::string& error) {
  const auto t0 = Clock::now();
  error = ftn::RunSync(s, report);
  return SecondsSince(t0);
}

void SyncFigures(std::vector<Figure>& out, std::string& sharedHistory) {
  TempDir wallA("vorlith-bench-shared-"), areaA("vorlith-bench-shared-"), wallB("vorlith-bench-shared-"),
      areaB("vorlith-bench-shared-");
  ftn::SyncSettings a = WallBoard(wallA.path, areaA.path, "1:2/1", 'a');
  ftn::SyncSettings b = WallBoard(wallB.path, areaB.path, "1:2/2", 'b');
  WriteBytes(a.trustPath, "board 1:2/2 " + ftn::Hex(ftn::KeyFromSeed(std::string(32, 'b')).publicKey) + "\nlimit board 100000 60\n");
  FillArea(areaA.path, "1:2/2", ftn::KeyFromSeed(std::string(32, 'b')));
  FillBoardHistory(wallB.path);
  ftn::SyncReport in, out2, idle;
  std::string e1, e2, e3;
  const double importS = TimedSync(a, in, e1);
  const double exportS = TimedSync(b, out2, e2);
  const double idleS = TimedSync(a, idle, e3);
  std::ifstream log(wallA.path + "/" + history::kHistoryFileName, std::ios::binary);
  sharedHistory.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  const bool importOk = e1.empty() && in.imported == kWallPosts;
  const bool exportOk = e2.empty() && out2.exported == kWallPosts;
  out.push_back({"shared wall: a sync taking in 10,000 posts (read, verified, merged, wall written)",
                 importOk ? Fixed(importS * 1000, 0) + " ms" : "failed: " + e1, "-", "< 1 s",
                 Verdict(importOk && importS < 1.0)});
  out.push_back({"shared wall: a sync sending 10,000 of the board's posts (numbered, signed, stored)",
                 exportOk ? Fixed(exportS * 1000, 0) + " ms" : "failed: " + e2, "-", "< 1 s",
                 Verdict(exportOk && exportS < 1.0)});
  out.push_back({"shared wall: a sync with nothing new, 10,000 posts in the log",
                 e3.empty() ? Fixed(idleS * 1000, 1) + " ms" : "failed: " + e3, "-", "< 1 s",
                 Verdict(e3.empty() && idleS < 1.0)});
}

void VisitFigure(std::vector<Figure>& out, const std::string& sharedHistory) {
  NodeDir plain(1), shared(1);
  if (!plain.ok() || !shared.ok()) {
    out.push_back({"shared wall: visit", "node set-up failed", "", "", "missed"});
    return;
  }
  std::vector<double> withShared, without;
  int failures = 0;
  for (int i = 0; i < kVisits; ++i) {
    for (NodeDir* dir : {&plain, &shared}) {
      dir->WriteFreshWall();
      if (dir == &shared) WriteBytes(dir->path() + "/" + history::kHistoryFileName, sharedHistory);
      else fs::remove(dir->path() + "/" + history::kHistoryFileName);
      const Visit v = ScriptedVisit(*dir, i);
      if (!v.ok) ++failures;
      else (dir == &shared ? withShared : without).push_back(v.micros);
    }
  }
  const double s = Median(withShared) / 1000.0, p = Median(without) / 1000.0;
  out.push_back({"shared wall: a caller's visit with 10,000 posts in the history (median of " +
                     std::to_string(withShared.size()) + ")",
                 Fixed(s, 2) + " ms", "the board's own wall: " + Fixed(p, 2) + " ms", "within 10% + 0.3 ms",
                 Verdict(failures == 0 && !withShared.empty() && s <= p * 1.1 + 0.3)});
}

}  // namespace

void MeasureSharedWall(std::vector<Figure>& out) {
  std::fprintf(stderr, "shared wall: syncs of %d posts, %d visits of each kind ...\n", kWallPosts, kVisits);
  std::string sharedHistory;
  SyncFigures(out, sharedHistory);
  VisitFigure(out, sharedHistory);
}

}  // namespace bench
