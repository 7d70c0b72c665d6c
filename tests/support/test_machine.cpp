#include "support/test_machine.h"

#include "platform/pc/pc_board.h"

namespace testsupport {

namespace {

uint16_t CellOffset(int row, int col) { return static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2); }

}  // namespace

TestMachine::TestMachine(platform::MachineConfig config)
    : TestMachine(std::move(config), std::make_unique<platform::VirtualClock>()) {}

TestMachine::TestMachine(platform::MachineConfig config,
                         std::unique_ptr<platform::VirtualClock> virtualClock)
    : clock(virtualClock.get()),
      machine(std::move(config), std::move(virtualClock)),
      scope(machine) {
  platform::InstallBoard(machine);
}

std::string TestMachine::ScreenRowAt(uint16_t segment, int row) const {
  std::string s(80, ' ');
  for (int col = 1; col <= 80; ++col) s[col - 1] = static_cast<char>(machine.Peek(segment, CellOffset(row, col)));
  return s;
}

std::string TestMachine::ScreenRow(int row) const { return ScreenRowAt(machine.video.Segment(), row); }

uint8_t TestMachine::Attr(int row, int col) const {
  return machine.Peek(machine.video.Segment(), static_cast<uint16_t>(CellOffset(row, col) + 1));
}

char TestMachine::Char(int row, int col) const {
  return static_cast<char>(machine.Peek(machine.video.Segment(), CellOffset(row, col)));
}

}  // namespace testsupport
