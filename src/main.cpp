// The door as a Linux process.
#include "platform/host/door_process.h"
#include "wall/program.h"

int main(int argc, char** argv) { return host::RunDoorProcess(argc, argv, wall::VorlithProgram); }
