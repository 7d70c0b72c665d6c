// What the emulated PC is built as: adapter, screen rows, heap, clock rate, ROM
// answers, the door's arguments, environment and directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

enum class VideoAdapter { Vga, Mcga, Ega, EgaMono, Cga, Mono };

struct MachineConfig {
  VideoAdapter adapter = VideoAdapter::Vga;
  int rows = 25;                     // 25, 43 or 50
  uint32_t heapBytes = 600000;       // free heap at start
  double clockRate = 1.0;            // emulated seconds per real second
  uint8_t modelByte = 0xFC;          // F000:FFFE
  bool sysConfigSupported = true;    // interrupt 15h function C0h answers
  uint8_t sysConfigModel = 0xFC;     // offset 2 of the configuration table
  uint8_t sysConfigSubmodel = 0x01;  // offset 3
  std::vector<std::string> args;     // command-line arguments, without the program name
  std::map<std::string, std::string> env;  // the door's environment
  std::map<char, std::string> drives;      // DOS drive letter (A..Z): its host directory
  std::string currentDir;            // "" = the process's current directory
};

}  // namespace platform
