// The input box, and storing the caller's line: append, then rotate the wall
// back to ten lines. Two nodes share one wall file, so one caller's whole store
// runs under an exclusive lock on a companion file; every rewrite is written
// beside the old file and renamed over it, so a crash never leaves half a wall.
#include <string>
#include <vector>

#include "doorkit/line_input.h"
#include "doorkit/output.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "wall/wall.h"

namespace wall {

namespace {

constexpr const char* kLockName = ".\\vorlith.lck";
constexpr int kWallSize = 10;

platform::FileLock WallLock;

std::string Blanks(int n) { return std::string(n > 0 ? n : 0, ' '); }

void HoldWallLock() {
  if (!WallLock.Held()) platform::IoCheck(WallLock.Acquire(kLockName), "lock", kLockName);
}

void Check(int err, const char* what) { platform::IoCheck(err, what, WallFile.name); }

// Reads every line of the wall file, keeping only the first `keep` lines when
// `fromFront` is set, else the last `keep` (a file made by other means may be
// long). Returns how many lines the file held.
int ReadWallLines(std::vector<std::string>& lines, size_t keep, bool fromFront) {
  Check(platform::Reset(WallFile), "reset");
  int count = 0;
  while (!platform::Eof(WallFile)) {
    std::string line;
    Check(platform::ReadLn(WallFile, line), "read");
    ++count;
    if (fromFront && lines.size() >= keep) break;
    lines.push_back(line);
    if (lines.size() > keep) lines.erase(lines.begin());
  }
  Check(platform::Close(WallFile), "close");
  return count;
}

// Fills WallLines[1..11] and writes WallLines[2..11] as the new wall.
//  - Before the caller's line is appended (the first-run creation): the first
//    eleven lines of the file, empty past its end, so line 1 is dropped.
//  - After the append, the new line is the file's last line and must stay the
//    newest: the last eleven lines, a file shorter than that padded with empty
//    lines in front. A ten-line wall plus the new line gives lines 2..11 either way.
void RotateWallFile(bool newLineAppended) {
  constexpr size_t kWindow = kWallSize + 1;
  std::vector<std::string> lines;
  ReadWallLines(lines, kWindow, !newLineAppended);
  const size_t missing = kWindow - lines.size();
  for (size_t i = 1; i <= kWindow; ++i) {
    if (newLineAppended)
      WallLines[i] = i <= missing ? std::string() : lines[i - 1 - missing];
    else
      WallLines[i] = i <= lines.size() ? lines[i - 1] : std::string();
  }
  Check(platform::Rewrite(WallFile), "rewrite");
  for (size_t i = 2; i <= kWindow; ++i) Check(platform::WriteLn(WallFile, WallLines[i]), "write");
  Check(platform::Close(WallFile), "close");
}

}  // namespace

void ReleaseWallLock() { WallLock.Release(); }

void StoreNewLine() {
  HoldWallLock();
  if (WallMissing) {
    // Another node may have made the wall since this one looked: its first
    // line must not be overwritten by a second creation.
    if (platform::Reset(WallFile) == 0) {
      Check(platform::Close(WallFile), "close");
      WallMissing = false;
    } else {
      Check(platform::Rewrite(WallFile), "rewrite");
      for (int i = 0; i < kWallSize; ++i) Check(platform::WriteLn(WallFile, " "), "write");
      Check(platform::Close(WallFile), "close");
      RotateWallFile(false);
    }
  }
  std::string first;
  Check(platform::Reset(WallFile), "reset");
  Check(platform::ReadLn(WallFile, first), "read");
  Check(platform::Close(WallFile), "close");

  Check(platform::Append(WallFile), "append");
  Check(platform::WriteLn(WallFile, NewLine), "write");
  Check(platform::Close(WallFile), "close");
}

void RotateWall() {
  if (NewLine.empty()) return;
  HoldWallLock();
  RotateWallFile(true);
  ReleaseWallLock();
}

void AskLine() {
  using doorkit::WriteCoded;
  using doorkit::WriteCodedLn;
  WriteCodedLn(Blanks(12) + "@X07 " + std::string(54, '_') + " ");
  WriteCoded("@X05" + Blanks(12) + "/" + std::string(17, '-'));
  WriteCoded("@X07[ wRITE oN tHE wALL ]");
  WriteCoded("@X08" + std::string(16, '-') + "\\");
  WriteCodedLn(" ");
  WriteCoded(Blanks(31) + "@X06pUSH eNTER 2 x-IT");
  WriteCodedLn(" ");
  WriteCoded("@X07____");
  for (int i = 0; i < 71; ++i) doorkit::WriteRaw(" ");
  WriteCodedLn("@X07____");
  WriteCodedLn("@X07\\@X05___@X07\\ @X11@X16" + Blanks(67) + "@X08 /___@X08/");

  // Only the local cursor goes back into the field; the caller's stays below the box.
  platform::GotoXY(7, platform::WhereY() - 1);
  platform::TextColor(2);
  platform::TextBackground(1);
  NewLine = doorkit::LineInput(67);
  platform::TextColor(15);
  platform::TextBackground(0);

  if (NewLine.empty()) {
    WriteCoded(Blanks(6) + "@X40 .oO" + Blanks(18) + "tRY nEXT tiME mA fRiENd" + Blanks(18) +
               "Oo. ");
    WriteCodedLn("@X07 ");
  } else {
    StoreNewLine();
  }
}

}  // namespace wall
