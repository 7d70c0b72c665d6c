// Instructions per echoed key: the door under callgrind, waiting in its line
// input, takes keys back to back, each sent once the echo of the one before is
// in (a letter, then the BS that erases it). Two visits that differ only in the
// number of keys: the difference of their counts over the difference of their
// keys leaves out the start-up and the end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kFewerKeys = 100, kMoreKeys = 500;  // even: letter and BS in pairs
constexpr const char* kValgrind = "/usr/bin/valgrind";

// Callgrind's total for a visit of `keys` keys then Enter; 0 on a failure.
uint64_t VisitInstructions(int keys) {
  NodeDir dir(1);
  char outName[] = "/tmp/vorlith-keys-XXXXXX";
  if (!dir.ok() || !mkdtemp(outName)) return 0;
  const std::string out = std::string(outName) + "/callgrind.out";
  int fds[2];
  if (!UnixPair(fds)) return 0;
  DoorProcess door;
  const bool spawned = SpawnDoorUnder({kValgrind, "--tool=callgrind", "--log-file=" + out + ".log", "--callgrind-out-file=" + out}, dir, 1,
                                      fds[1], "", door);
  close(fds[1]);
  std::string got;
  bool ok = spawned && ReadUntil(fds[0], got, 120000, PromptComplete);
  for (int i = 0; ok && i < keys; ++i) {
    const bool letter = i % 2 == 0;
    const size_t before = got.size();
    // A letter echoes as itself; a BS on a one-character line as BS SP BS.
    const size_t echo = letter ? 1 : 3;
    ok = SendAll(fds[0], letter ? "k" : "\b") &&
         ReadUntil(fds[0], got, 30000, [&](const std::string& g) { return g.size() >= before + echo; });
  }
  ok = ok && SendAll(fds[0], "counted\r");
  while (ok && ReadSome(fds[0], got, 120000)) {}
  close(fds[0]);
  const int code = spawned ? WaitChild(door.pid, 120000) : -1;
  uint64_t instructions = 0;
  std::ifstream counts(out);
  for (std::string line; std::getline(counts, line);) {
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
      instructions = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  std::filesystem::remove_all(outName);
  return ok && code == 0 ? instructions : 0;
}

}  // namespace

void MeasureKeyInstructions(std::vector<Figure>& out) {
  if (access(kValgrind, X_OK) != 0) {
    out.push_back({"instructions per echoed key (callgrind)", "valgrind not installed", "", "<= 1,404", "-"});
    return;
  }
  std::fprintf(stderr, "echo: instructions per echoed key under callgrind ...\n");
  const uint64_t fewer = VisitInstructions(kFewerKeys);
  const uint64_t more = VisitInstructions(kMoreKeys);
  if (fewer == 0 || more <= fewer) {
    out.push_back({"instructions per echoed key (callgrind)", "the counted visits failed", "", "<= 1,404",
                   "missed"});
    return;
  }
  const double perKey = static_cast<double>(more - fewer) / (kMoreKeys - kFewerKeys);
  out.push_back({"instructions per echoed key (callgrind, the door's process)", Fixed(perKey, 0),
                 "a native C door kit: 1,404", "<= 1,404", Verdict(perKey <= 1404)});
}

}  // namespace bench
