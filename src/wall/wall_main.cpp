// The wall's main block and its global state.
#include "doorkit/output.h"
#include "platform/dosfile.h"
#include "wall/wall.h"

namespace wall {

std::string CreditLine;
platform::TextFile WallFile;
bool WallMissing = false;
std::string NewLine;
std::string WallLines[12];

namespace {
constexpr const char* kWallFileName = ".\\vorlith.dat";
// Exactly 25 characters, shown centred on the title screen.
constexpr const char* kCreditText = "by Vorlith's contributors";
}  // namespace

void ResetWallState() {
  CreditLine.clear();
  // A run that ended with the wall file still open (the main block leaves it so)
  // would otherwise leak its descriptor into the next run of the same process.
  if (WallFile.mode != platform::TextFile::Mode::Closed) platform::Close(WallFile);
  WallFile = platform::TextFile{};
  WallMissing = false;
  NewLine.clear();
  for (auto& line : WallLines) line.clear();
  ReleaseWallLock();
}

void FirstRunFlow() {
  ShowBanner();
  AskLine();
}

void WallMain() {
  ResetWallState();
  CreditLine = kCreditText;
  platform::Assign(WallFile, kWallFileName);
  // Only a wall that does not exist means the first run. One the door cannot
  // read is the I/O error stop before anything is shown: taken for a missing
  // wall, it would be replaced by a new one.
  const int err = OpenWallForReading();
  WallMissing = WallAbsent(err);
  if (!WallMissing) platform::IoCheck(err, "reset", WallFile.name);
  ShowTitle();
  if (!WallMissing) {
    ShowWall();
    AskLine();
  } else {
    FirstRunFlow();
  }
}

}  // namespace wall
