#include "node/wall_view.h"

#include <cerrno>

#include "doorkit/ansi.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/records.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos_reason.h"
#include "platform/dosfile.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/program.h"
#include "screen/video.h"
#include "wall/wall.h"

namespace node {

namespace {

// Room for ten wall lines of 255 characters each, wrapped: nothing scrolls away.
constexpr int kScreenRows = 50;
constexpr const char* kWallDosName = ".\\vorlith.dat";
// A drive no setting maps (the tool's PC has none).
constexpr const char* kNowhere = "Q:\\NOWHERE";
// Enough for a pause mark in every character of ten lines of 255.
constexpr size_t kPauseKeys = 10 * 255;

}  // namespace

std::string OnEmulatedPc(const std::string& dir, const std::function<std::string()>& body) {
  platform::MachineConfig config;
  config.rows = kScreenRows;
  config.currentDir = dir;
  platform::Machine machine(config, platform::MakeHostClock(1.0));
  platform::MachineScope scope(machine);
  platform::InstallBoard(machine);
  std::string stopped;
  machine.program.fatalLineSink = [&](const std::string& line) { stopped = line; };
  std::string result;
  bool finished = false;
  const int code = platform::RunProgram([&] {
    screen::VideoInit();
    doorkit::ResetKitGlobals();
    wall::ResetWallState();
    // The kit's files have nowhere to go: a drop file or capture written by
    // mistake finds no drive instead of landing in some directory.
    doorkit::NodeConfigRecord.SetString(doorkit::cfg::DropFileDir, kNowhere);
    doorkit::NodeConfigRecord.SetString(doorkit::cfg::CaptureDir, kNowhere);
    result = body();
    wall::ResetWallState();
    finished = true;
  });
  doorkit::ResetKitGlobals();
  if (!stopped.empty()) return stopped;
  if (!finished) return "the door's display ended early (exit code " + std::to_string(code) + ")";
  return result;
}

std::string ShowWallOfDirectory(WallView& view) {
  using namespace doorkit;
  // A local caller with ANSI, no status bar: what reaches the caller is then
  // exactly what the wall sends, colours included.
  DropFileRecord.SetBool(drop::LocalOnly, true);
  DropFileRecord.SetString(drop::EmulationCode, "ANS");
  Emulation = "ANS";
  ScreenRows = static_cast<uint8_t>(platform::ScreenRowCount());
  // A pause mark (Ctrl-A) in a line waits for a key, as in the door: each
  // finds an Enter waiting, with time to spare, so the display runs through
  // and what a caller sees after pressing a key is what is drawn.
  DropFileRecord.SetLong(drop::TimeLeftSecs, 3600);
  StartTicks = ActivityTicks = StatusTicks = platform::TickCount();
  platform::TheMachine().keyboard.PushText(std::string(kPauseKeys, '\r'));
  LocalX = static_cast<uint8_t>(platform::WhereX());
  LocalY = static_cast<uint8_t>(platform::WhereY());

  platform::Assign(wall::WallFile, kWallDosName);
  errno = 0;
  if (int err = wall::OpenWallForReading()) {
    view.absent = wall::WallAbsent(err);
    return view.absent ? "no wall here (vorlith.dat)" : "cannot read vorlith.dat: " + platform::DosReason(err, errno);
  }
  view.callerBytes.clear();
  RemoteRecord = &view.callerBytes;
  wall::ShowWall();
  RemoteRecord = nullptr;
  platform::Close(wall::WallFile);

  // The caller's screen: the recorded bytes through the door's ANSI emulator,
  // from a cleared screen in the terminal's usual light grey on black.
  platform::Window(1, 1, 80, platform::ScreenRowCount());
  platform::SetTextAttr(0x07);
  platform::ClrScr();
  ResetAnsiState();
  for (char c : view.callerBytes) AnsiFeed(c);
  const int lastRow = platform::WhereX() == 1 ? platform::WhereY() - 1 : platform::WhereY();

  platform::Machine& m = platform::TheMachine();
  const uint16_t segment = m.video.Segment();
  view.rows.clear();
  for (int row = 0; row < lastRow; ++row) {
    ScreenRow cells;
    for (int col = 0; col < 80; ++col) {
      const auto at = static_cast<uint16_t>(row * 160 + col * 2);
      cells[col].ch = m.Peek(segment, at);
      cells[col].attr = m.Peek(segment, static_cast<uint16_t>(at + 1));
    }
    view.rows.push_back(cells);
  }
  return {};
}

}  // namespace node
