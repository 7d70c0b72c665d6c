// A door kit set up for a local caller, for the kit's unit tests: a fresh
// machine on a virtual clock, the kit globals at program start, the two BBS
// records filled in for the caller, the console window as start-up leaves it,
// and a capture file in a temporary directory so a test can see the exact
// bytes handed to SendRemote.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/pc/machine.h"
#include "support/test_machine.h"

namespace testsupport {

struct KitSetup {
  bool localOnly = true;
  bool ansi = true;        // EmulationCode "ANS" and Emulation "ANS"; else "ASC"
  bool statusBar = false;  // StatusBarOn: window rows 3..ScreenRows
  bool serialLayer = false;  // PortOpsInit, UartDriverInit, TimersInit
  uint8_t node = 1;
  int32_t timeLeftSecs = 3600;
  platform::MachineConfig machine{};  // rows, adapter, heap ...
};

class KitFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Throws away the current machine and kit state and builds them anew.
  void Start(const KitSetup& setup);

  // Runs body as the program (a Halt inside returns its exit code). The
  // program frame resets the console, so the window, cursor and attribute set
  // up outside are put back before body runs.
  int RunAsProgram(const std::function<void()>& body);

  // Turns CaptureOn and opens CaptureFile (NVCAP<node>.CAP in the temp dir).
  void StartCapture();
  // Closes CaptureFile, clears CaptureOn and returns the bytes on disk.
  std::string StopCapture();

  // Moves the console cursor and LocalX/LocalY to a screen position, as output
  // that ended there would have left them.
  void PlaceLocalCursor(uint8_t col, uint8_t screenRow);

  testsupport::TestMachine& tm() { return *machine_; }
  platform::VirtualClock& clock() { return *machine_->clock; }
  const std::string& TempDir() const { return tempDir_; }
  const KitSetup& setup() const { return setup_; }

 private:
  void ApplyWindow();

  KitSetup setup_;
  std::unique_ptr<testsupport::TestMachine> machine_;
  std::string tempDir_;
};

}  // namespace testsupport
