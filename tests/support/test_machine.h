// A fresh emulated PC for one test: virtual clock, the board installed, and made
// the current machine for the test's lifetime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/machine.h"

namespace testsupport {

struct TestMachine {
  explicit TestMachine(platform::MachineConfig config = {});

  platform::VirtualClock* clock;  // owned by machine
  platform::Machine machine;
  platform::MachineScope scope;

  // 80 characters of screen row `row` (from 1) of the active video segment.
  std::string ScreenRow(int row) const;
  // The same of any text segment (B000h or B800h).
  std::string ScreenRowAt(uint16_t segment, int row) const;
  // Attribute and character of the cell at (row, col), both from 1.
  uint8_t Attr(int row, int col) const;
  char Char(int row, int col) const;

  // Puts keys into the keyboard buffer as the sysop's typing would.
  void Type(const std::string& text) { machine.keyboard.PushText(text); }
  void Press(uint8_t scan) { machine.keyboard.PushExtended(scan); }

 private:
  TestMachine(platform::MachineConfig config, std::unique_ptr<platform::VirtualClock> clock);
};

}  // namespace testsupport
