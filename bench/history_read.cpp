// The history's readers on a large history (200 MB, as years of a busy board
// make): the wall's web page and the newest entries read from the end of the
// file, a whole listing streamed. Each figure is one vorlith-node run to
// /dev/null: its time and peak resident memory.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "history/history_file.h"

extern char** environ;

namespace bench {
namespace {

constexpr uint64_t kHistoryBytes = 200ull << 20;

// Posts of every length a caller writes, a removal now and then.
bool WriteLargeHistory(const std::string& path) {
  std::string block;
  for (int i = 0; i < 4096; ++i) {
    history::Entry e;
    e.time = "2026-12-24T13:05:09Z";
    e.node = 1 + i % 32;
    e.user = "caller " + std::to_string(i % 500);
    e.bytes = "post " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 60), 'w');
    if (i % 250 == 249) e.removed = 1 + i % 10;
    block += history::Encode(e) + "\n";
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (uint64_t written = 0; ok && written < kHistoryBytes; written += block.size())
    ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  return close(fd) == 0 && ok;
}

struct ToolFigures {
  double seconds = -1;
  long peakKb = -1;
};

// The best of `runs` runs of `vorlith-node ARGS` with standard output to /dev/null.
ToolFigures RunTool(const std::vector<std::string>& args, int runs) {
  ToolFigures best;
  for (int run = 0; run < runs; ++run) {
    std::vector<std::string> argv = {NodeTool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    long rss = 0;
    if (spawned != 0 || WaitChild(pid, 120000, &rss) != 0) return {};
    const double s = SecondsSince(t0);
    if (best.seconds < 0 || s < best.seconds) best.seconds = s;
    if (rss > best.peakKb) best.peakKb = rss;
  }
  return best;
}

void AddFigures(std::vector<Figure>& out, const std::string& what, const ToolFigures& f,
                const std::string& beforeTime, const std::string& beforeMemory, double goalSeconds) {
  const double mb = static_cast<double>(f.peakKb) / 1024.0;
  const bool timed = goalSeconds > 0;
  out.push_back({what + ": time", f.seconds < 0 ? "failed" : Fixed(f.seconds * 1000, 1) + " ms", beforeTime,
                 timed ? "< " + Fixed(goalSeconds * 1000, 0) + " ms" : "-",
                 timed ? Verdict(f.seconds >= 0 && f.seconds < goalSeconds) : "-"});
  out.push_back({what + ": peak memory", f.peakKb < 0 ? "failed" : Fixed(mb, 1) + " MB", beforeMemory, "< 16 MB",
                 Verdict(f.peakKb >= 0 && mb < 16.0)});
}

}  // namespace

void MeasureHistory(std::vector<Figure>& out) {
  NodeDir dir(1);
  const std::string path = dir.path() + "/" + history::kHistoryFileName;
  if (!dir.ok() || !WriteLargeHistory(path)) {
    out.push_back({"history: a 200 MB history", "failed", "-", "-", "missed"});
    return;
  }
  std::printf("history: %s of %.0f MB\n", history::kHistoryFileName,
              static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));
  // The reference column holds the figures of the readers that loaded the whole file.
  AddFigures(out, "history --last 3, 200 MB", RunTool({"history", dir.path(), "--last", "3"}, 5), "2-4 s",
             "283 MB", 0.2);
  AddFigures(out, "wall --format html, 200 MB", RunTool({"wall", dir.path(), "--format", "html"}, 5), "2-4 s",
             "283 MB", 0.2);
  AddFigures(out, "history (all, json), 200 MB", RunTool({"history", dir.path(), "--format", "json"}, 1), "-",
             "680-800 MB", 0);
}

}  // namespace bench
