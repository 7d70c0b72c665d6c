#include "support/kit_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "doorkit/globals.h"
#include "doorkit/records.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/program.h"
#include "screen/video.h"

namespace testsupport {

void KitFixture::SetUp() { Start(KitSetup{}); }

void KitFixture::TearDown() {
  if (doorkit::CaptureFile.fd >= 0) platform::Close(doorkit::CaptureFile);
  doorkit::ResetKitGlobals();
  machine_.reset();
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
    tempDir_.clear();
  }
}

void KitFixture::Start(const KitSetup& setup) {
  setup_ = setup;
  // The old machine goes first: a machine scope puts back the one before it.
  if (doorkit::CaptureFile.fd >= 0) platform::Close(doorkit::CaptureFile);
  machine_.reset();
  if (tempDir_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlith-kit-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    tempDir_ = pattern;
  }
  platform::MachineConfig config = setup.machine;
  if (config.currentDir.empty()) config.currentDir = tempDir_;
  machine_ = std::make_unique<testsupport::TestMachine>(config);

  platform::ConsoleInit();
  screen::VideoInit();
  if (setup.serialLayer) {
    comm::PortOpsInit();
    comm::UartDriverInit();
    comm::TimersInit();
  }

  doorkit::ResetKitGlobals();
  using namespace doorkit;
  NodeNumber = setup.node;
  DropFileRecord.SetString(drop::UserName, "Test Caller");
  DropFileRecord.SetString(drop::EmulationCode, setup.ansi ? "ANS" : "ASC");
  DropFileRecord.SetBool(drop::LocalOnly, setup.localOnly);
  DropFileRecord.SetBool(drop::StatusBarOn, setup.statusBar);
  DropFileRecord.SetLong(drop::TimeLeftSecs, setup.timeLeftSecs);
  DropFileRecord.SetByte(drop::SecurityLevel, 10);
  NodeConfigRecord.SetString(cfg::DropFileDir, tempDir_);
  NodeConfigRecord.SetString(cfg::CaptureDir, tempDir_);
  NodeConfigRecord.SetByte(cfg::ComPortNumber, 1);
  NodeConfigRecord.SetByte(cfg::StatusFg, 14);
  NodeConfigRecord.SetByte(cfg::StatusBg, 1);
  NodeConfigRecord.SetByte(cfg::AlertFg, 12);
  Emulation = setup.ansi ? "ANS" : "ASC";
  ScreenRows = static_cast<uint8_t>(platform::ScreenRowCount());

  ApplyWindow();
  LocalX = static_cast<uint8_t>(platform::WhereX());
  LocalY = static_cast<uint8_t>(platform::WindowTop() + platform::WhereY() - 1);

  StartTicks = platform::TickCount();
  ActivityTicks = StartTicks;
  StatusTicks = StartTicks;
  TimeWarned = false;
}

void KitFixture::ApplyWindow() {
  int top = doorkit::StatusBarOn() ? 3 : 1;
  platform::Window(1, top, 80, doorkit::ScreenRows);
}

int KitFixture::RunAsProgram(const std::function<void()>& body) {
  platform::Machine& m = tm().machine;
  const int screenCol = m.video.cursorCol + 1;
  const int screenRow = m.video.cursorRow + 1;
  const uint8_t attr = platform::TextAttr();
  return platform::RunProgram([&] {
    ApplyWindow();
    platform::GotoXY(screenCol, screenRow - platform::WindowTop() + 1);
    platform::SetTextAttr(attr);
    body();
  });
}

void KitFixture::StartCapture() {
  using namespace doorkit;
  DropFileRecord.SetBool(drop::CaptureOn, true);
  const std::string name = tempDir_ + "/NVCAP" + NumStr(NodeNumber) + ".CAP";
  platform::Assign(CaptureFile, name);
  ASSERT_EQ(0, platform::Rewrite(CaptureFile)) << name;
}

std::string KitFixture::StopCapture() {
  using namespace doorkit;
  DropFileRecord.SetBool(drop::CaptureOn, false);
  if (CaptureFile.fd < 0) return {};
  const std::string path = CaptureFile.hostPath;
  EXPECT_EQ(0, platform::Close(CaptureFile));
  std::ifstream in(tempDir_ + "/NVCAP" + NumStr(NodeNumber) + ".CAP", std::ios::binary);
  if (!in && !path.empty()) in.open(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void KitFixture::PlaceLocalCursor(uint8_t col, uint8_t screenRow) {
  platform::GotoXY(col, screenRow - platform::WindowTop() + 1);
  doorkit::LocalX = col;
  doorkit::LocalY = screenRow;
}

}  // namespace testsupport
