// The shared wall's sync on a large history (200 MB of posts from the
// network, as years of a busy network make): one `vorlith-node sync` run with
// nothing new to take in or send, and one `sync --status`: each one's time
// and peak resident memory. The sync runs from cron every few minutes, so its
// memory should not grow with the history.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "history/history_file.h"

namespace bench {
namespace {

constexpr uint64_t kHistoryBytes = 200ull << 20;
constexpr int64_t kStart = 1798117509;

// Numbered posts of two other boards (signatures are not checked again once
// logged), a removal now and then.
bool WriteSharedHistory(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string sig(128, 'a');
  bool ok = true;
  uint64_t seq = 0;
  for (uint64_t written = 0; ok && written < kHistoryBytes;) {
    std::string block;
    for (int i = 0; i < 4096; ++i, ++seq) {
      history::Entry e;
      e.origin = seq % 2 ? "1:2/2" : "1:2/3";
      e.id = e.origin + ":" + std::to_string(seq + 1);
      e.time = history::IsoTime(kStart + static_cast<int64_t>(seq));
      e.received = e.time;
      e.node = 1 + i % 32;
      e.user = "caller " + std::to_string(i % 500);
      e.area = "VORLITH";
      e.bytes = "post " + std::to_string(seq) + " " + std::string(static_cast<size_t>(i % 60), 'w');
      if (i % 250 == 249) e.removes = e.origin + ":" + std::to_string(seq - 1);
      e.sig = sig;
      block += history::Encode(e) + "\n";
    }
    ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    written += block.size();
  }
  return close(fd) == 0 && ok;
}

struct SyncRun {
  double seconds = -1;
  long peakKb = -1;
};

SyncRun RunSyncTool(const std::string& wallDir, const std::string& areaDir, bool status = false) {
  std::vector<std::string> argv = {NodeTool(), "sync", wallDir};
  if (status) argv.push_back("--status");
  std::vector<std::string> env = {"VORLITH_BOARD=1:2/1", "VORLITH_AREA=" + areaDir, "PATH=/usr/bin:/bin"};
  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  for (std::string& e : env) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  long rss = 0;
  if (spawned != 0 || WaitChild(pid, 300000, &rss) != 0) return {};
  return {SecondsSince(t0), rss};
}

}  // namespace

void MeasureSyncMemory(std::vector<Figure>& out) {
  NodeDir dir(1);
  const std::string area = dir.path() + "/area";
  const std::string path = dir.path() + "/" + history::kHistoryFileName;
  std::error_code ec;
  if (!dir.ok() || !std::filesystem::create_directory(area, ec) || !WriteSharedHistory(path)) {
    out.push_back({"shared wall: a sync on a 200 MB history", "failed", "-", "-", "missed"});
    return;
  }
  std::fprintf(stderr, "shared wall: syncs on a %.0f MB history ...\n",
               static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));
  RunSyncTool(dir.path(), area);  // makes the board's key and settles the wall
  for (const bool status : {false, true}) {
    SyncRun best;
    for (int run = 0; run < 3; ++run) {
      const SyncRun r = RunSyncTool(dir.path(), area, status);
      if (r.seconds < 0) {
        best = {};
        break;
      }
      if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
      if (r.peakKb > best.peakKb) best.peakKb = r.peakKb;
    }
    const std::string what = status ? "shared wall: sync --status, 200 MB history"
                                    : "shared wall: a sync with nothing new, 200 MB history";
    const double mb = static_cast<double>(best.peakKb) / 1024.0;
    out.push_back({what + ": time", best.seconds < 0 ? "failed" : Fixed(best.seconds * 1000, 0) + " ms", "-", "-", "-"});
    out.push_back({what + ": peak memory", best.peakKb < 0 ? "failed" : Fixed(mb, 1) + " MB", "-", "< 16 MB",
                   Verdict(best.peakKb >= 0 && mb < 16.0)});
  }
}

}  // namespace bench
