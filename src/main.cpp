// The door as a Linux process.
#include <cstdio>
#include <cstring>

#include "history/door_history.h"
#include "platform/host/door_process.h"
#include "wall/program.h"
#include "wall/wall.h"

namespace {

// Every stored line also goes to the history, unless VORLITH_HISTORY is off.
void WireHistory(const host::DoorSettings& settings) {
  wall::LineStoring = settings.history ? history::RecordStoredLine : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // The door's command line is the node number (further words are ignored);
  // "--version" is no node number, so it prints the version in place of the
  // start-up error it would otherwise get.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("vorlith " VORLITH_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return host::RunDoorProcess(argc, argv, wall::VorlithProgram, WireHistory);
}
