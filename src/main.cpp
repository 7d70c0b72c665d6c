// The door as a Linux process.
#include "history/door_history.h"
#include "platform/host/door_process.h"
#include "wall/program.h"
#include "wall/wall.h"

int main(int argc, char** argv) {
  wall::LineStoring = history::RecordStoredLine;  // every stored line also goes to the history
  return host::RunDoorProcess(argc, argv, wall::VorlithProgram);
}
