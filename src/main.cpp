// The door as a Linux process.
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

int main(int argc, char** argv) { return host::RunDoorProcess(argc, argv, wall::VorlithProgram, WireHistory); }
