// The input box, and storing the caller's line. Two nodes share one wall file,
// so one caller's whole store runs under an exclusive lock on a companion file,
// and the store is one replace: the wall is read, the ten lines that the
// system's creation, append and rotation give are built, written beside the
// old file and renamed over it. Every reader sees the old wall or the new one,
// whatever happens on the way (a crash, a full disk).
#include <deque>
#include <string>
#include <vector>

#include "doorkit/colour_codes.h"
#include "doorkit/line_input.h"
#include "doorkit/output.h"
#include "platform/console.h"
#include "platform/dos_errors.h"
#include "platform/dosfile.h"
#include "wall/wall.h"

namespace wall {

namespace {

constexpr const char* kLockName = ".\\vorlith.lck";

platform::FileLock WallLock;

std::string Blanks(int n) { return std::string(n > 0 ? n : 0, ' '); }

void Check(int err, const char* what) { platform::IoCheck(err, what, WallFile.name); }

// The wall as the system makes it at the first run, before the caller's line:
// created with ten one-blank lines and rotated once (line 1 dropped, an empty
// line read past the end taken in).
std::vector<std::string> CreatedWall() {
  std::vector<std::string> lines(kWallSize - 1, " ");
  lines.emplace_back();
  return lines;
}

// The last ten lines of the wall as found. A node that found no wall at start
// looks again under the lock: another node may have made one meanwhile, and its
// lines must not be overwritten by a second creation. A wall that was there at
// start must still be there (the system's checked open).
std::deque<std::string> ReadWallForStore() {
  const int err = OpenWallForReading();
  std::deque<std::string> lines;
  if (WallMissing && WallAbsent(err)) return lines;
  WallMissing = false;
  Check(err, "reset");
  while (!platform::Eof(WallFile)) {
    std::string line;
    Check(platform::ReadLn(WallFile, line), "read");
    lines.push_back(line);
    if (lines.size() > kWallSize) lines.pop_front();
  }
  Check(platform::Close(WallFile), "close");
  return lines;
}

// What the system's creation (when WallMissing), append and rotation make of
// `found` and NewLine: the new line after the lines found, the last ten kept.
// A wall of other than ten lines (made by other means) keeps the new line
// newest, with empty lines in front when it held fewer than nine.
std::vector<std::string> BuildNewWall(const std::deque<std::string>& found) {
  std::vector<std::string> lines(found.begin(), found.end());
  if (WallMissing) lines = CreatedWall();
  lines.push_back(NewLine);
  if (lines.size() > kWallSize) lines.erase(lines.begin(), lines.end() - kWallSize);
  lines.insert(lines.begin(), kWallSize - lines.size(), std::string());
  return lines;
}

// Written beside the old wall and renamed over it at Close; a failure on the
// way stops the door with the old wall in place and no temporary file left.
void ReplaceWall(const std::vector<std::string>& lines) {
  Check(platform::Rewrite(WallFile), "rewrite");
  for (const std::string& line : lines) Check(platform::WriteLn(WallFile, line), "write");
  Check(platform::Close(WallFile), "close");
}

}  // namespace

void (*LineStoring)(std::string_view line) = nullptr;

bool WallAbsent(int openError) {
  return openError == platform::dos::kFileNotFound || openError == platform::dos::kPathNotFound;
}

int OpenWallForReading() {
  WallFile.inputLimit = kWallReadLimit;
  return platform::Reset(WallFile);
}

void ReleaseWallLock() { WallLock.Release(); }

void StoreNewLine() {
  if (!WallLock.Held()) platform::IoCheck(WallLock.Acquire(kLockName), "lock", kLockName);
  const std::deque<std::string> found = ReadWallForStore();
  const std::vector<std::string> newWall = BuildNewWall(found);
  if (LineStoring != nullptr) LineStoring(NewLine);
  ReplaceWall(newWall);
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
