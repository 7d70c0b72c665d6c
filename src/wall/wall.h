// The wall application: title, wall, one new line, rotation.
#pragma once

#include <string>
#include <string_view>

#include "platform/dosfile.h"

namespace wall {

extern std::string CreditLine;
extern platform::TextFile WallFile;
extern bool WallMissing;
extern std::string NewLine;
extern std::string WallLines[12];

// The main block: runs once after every module has started.
void WallMain();
void ShowTitle();
void ShowBanner();
void FirstRunFlow();
int CentrePad(std::string_view text);
void ShowWall();
void AskLine();
void RotateWall();
// AskLine's store of a non-empty NewLine (the first-run creation and the
// append), under the wall lock that the next RotateWall lets go of.
void StoreNewLine();
void ReleaseWallLock();

void ResetWallState();  // program start

}  // namespace wall
