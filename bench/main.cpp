// vorlith-bench: runs the door as a sysop would (a process per caller on a
// socket) and in process for the output pipeline, and prints one table with
// each figure beside a reference measured in the same run, or the goal.
//
//   vorlith-bench            every section
//   vorlith-bench idle echo keys startup throughput hangup load history shared sync   the named sections only
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

void PrintTable(const std::vector<bench::Figure>& figures) {
  size_t w[4] = {6, 8, 9, 4};
  for (const auto& f : figures) {
    w[0] = std::max(w[0], f.name.size());
    w[1] = std::max(w[1], f.measured.size());
    w[2] = std::max(w[2], f.reference.size());
    w[3] = std::max(w[3], f.goal.size());
  }
  auto row = [&](const std::string& a, const std::string& b, const std::string& c,
                 const std::string& d, const std::string& e) {
    std::printf("%-*s  %*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), a.c_str(),
                static_cast<int>(w[1]), b.c_str(), static_cast<int>(w[2]), c.c_str(),
                static_cast<int>(w[3]), d.c_str(), e.c_str());
  };
  std::printf("\n");
  row("figure", "measured", "reference", "goal", "verdict");
  row(std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'),
      std::string(w[3], '-'), "-------");
  for (const auto& f : figures) row(f.name, f.measured, f.reference, f.goal, f.verdict);
  std::printf("\n");
}

bool Wanted(int argc, char** argv, const char* section) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], section) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--idle-reference") == 0) return bench::RunIdleReference();
  if (argc == 2 && std::strcmp(argv[1], "--first-byte-reference") == 0)
    return bench::RunFirstByteReference();
  if (argc == 2 && std::strcmp(argv[1], "--echo-reference") == 0) return bench::RunEchoReference();
  if (argc == 2 && std::strcmp(argv[1], "--peak-reference") == 0) return bench::RunPeakReference();
  if (argc == 2 && std::strcmp(argv[1], "--count-pipeline") == 0) return bench::RunCountedPipeline(false);
  if (argc == 2 && std::strcmp(argv[1], "--count-raw-pipeline") == 0) return bench::RunCountedPipeline(true);

  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<bench::Figure> figures;
  if (Wanted(argc, argv, "startup")) bench::MeasureStartup(figures);
  if (Wanted(argc, argv, "echo")) bench::MeasureEchoLatency(figures);
  if (Wanted(argc, argv, "echo") || Wanted(argc, argv, "keys")) bench::MeasureKeyInstructions(figures);
  if (Wanted(argc, argv, "throughput")) bench::MeasureThroughput(figures);
  if (Wanted(argc, argv, "idle")) bench::MeasureIdle(figures);
  if (Wanted(argc, argv, "hangup")) bench::MeasureHangup(figures);
  if (Wanted(argc, argv, "load")) bench::MeasureLoad(figures);
  if (Wanted(argc, argv, "history")) bench::MeasureHistory(figures);
  if (Wanted(argc, argv, "shared")) bench::MeasureSharedWall(figures);
  if (Wanted(argc, argv, "shared") || Wanted(argc, argv, "sync")) bench::MeasureSyncMemory(figures);
  if (Wanted(argc, argv, "shared") || Wanted(argc, argv, "jam")) bench::MeasureJamArea(figures);
  PrintTable(figures);
  const bool allMet = std::none_of(figures.begin(), figures.end(),
                                   [](const bench::Figure& f) { return f.verdict == "missed"; });
  std::printf("%s\n", allMet ? "every goal met" : "some goals missed (see the verdict column)");
  return 0;
}
