// The program's frame on the emulated PC, kept by the program service
// (platform/program.h): its exit code, the sysop's break waiting to be taken,
// and where the host wants the lines of a fatal end and word that only the
// local keyboard is served.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct ProgramFrame {
  int exitCode = 0;
  bool breakRequested = false;  // Ctrl-Break from the host; taken at the next key poll
  // Lines the door prints at a fatal end also go here (standard error when headless).
  std::function<void(const std::string&)> fatalLineSink;
  // Told when the program serves only the local keyboard (keyboard.h); set by a
  // host that has none.
  std::function<void()> onLocalKeysOnly;
};

}  // namespace platform
