// The wall application: title, wall, one new line, rotation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dosfile.h"

namespace wall {

extern std::string CreditLine;
extern platform::TextFile WallFile;
extern bool WallMissing;
extern std::string NewLine;
extern std::string WallLines[12];

constexpr size_t kWallSize = 10;
// Reading the wall stops after this many bytes, as at its end: the system
// writes at most ten lines of 255 characters, and a huge file (hand-made, or a
// disk full of NULs) must not cost the door a read of all of it.
constexpr uint64_t kWallReadLimit = 64 * 1024;

// The main block: runs once after every module has started.
void WallMain();
void ShowTitle();
void ShowBanner();
void FirstRunFlow();
int CentrePad(std::string_view text);
void ShowWall();
void AskLine();
// AskLine's store of a non-empty NewLine: the first-run creation, the append
// and the rotation back to ten lines in one replace of the wall file, under the
// wall lock. The system's flow rotates before and after the append; both
// rotations are part of this one replace, so the flow has no step of its own
// for them.
void StoreNewLine();
void ReleaseWallLock();
// Hears of each line the wall takes: called under the wall lock with the new
// line, after the new wall is known and before it replaces the old one. The
// program that runs the door sets it (the history); null: nobody listens.
extern void (*LineStoring)(std::string_view line);
// Opens WallFile for reading, the read bounded by kWallReadLimit; the DOS error.
int OpenWallForReading();
// An open error that means there is no wall (the first run), not a wall the
// door cannot read.
bool WallAbsent(int openError);

void ResetWallState();  // program start

}  // namespace wall
