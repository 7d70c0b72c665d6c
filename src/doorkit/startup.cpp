// Door start-up from the command line, SYSTEM and the two BBS records; the
// fatal-error screen; and the kit's orderly end.
#include "doorkit/startup.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "doorkit/caller_port.h"
#include "doorkit/capture_file.h"
#include "doorkit/globals.h"
#include "doorkit/online_time.h"
#include "doorkit/status_line.h"
#include "doorkit/text_helpers.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/shortstring.h"

namespace doorkit {

const char* const kKitBanner = "Vorlith Door Kit 1.0  -  the Vorlith contributors";

namespace {

const std::string kRule(75, '-');

std::string ConfigName() { return BbsPath + "\\CONFIG." + NumStr(NodeNumber); }

std::string DropFileName() {
  return NodeConfigRecord.GetString(cfg::DropFileDir) + "\\RODIVO." + NumStr(NodeNumber);
}

// A failed step still lets go of the file before the runtime's stop, so a test
// process that runs the door again and again does not pile up descriptors.
void CheckReadStep(int err, platform::RecordFile& f, std::string_view what,
                   const std::string& name) {
  if (err != 0 && f.fd >= 0) platform::CloseRecords(f);
  platform::IoCheck(err, what, name);
}

// A failed rewrite must not be completed: closing would rename the half-written
// file over the old one. Drop the new file instead, so the old one stays.
void CheckWriteStep(int err, platform::RecordFile& f, std::string_view what,
                    const std::string& name) {
  if (err != 0) platform::DiscardRecords(f);
  platform::IoCheck(err, what, name);
}

// One record of exactly `size` bytes from the front of an existing file. Both
// files are opened for reading and writing; only the configuration, which is
// never written, may be read where the host denies writing it.
void ReadFirstRecord(const std::string& name, void* record, size_t size,
                     platform::Sharing sharing, bool onlyRead) {
  platform::RecordFile f;
  CheckReadStep(platform::OpenRecords(f, name, size, sharing, onlyRead), f, "open", name);
  CheckReadStep(platform::ReadRecord(f, record), f, "read", name);
  CheckReadStep(platform::CloseRecords(f), f, "close", name);
}

void ReportLine(std::string_view line) {
  platform::ConsoleWriteLn(line);
  platform::ReportFatalLine(line);
}

void PlaceCursorAfterStartup() {
  if (StatusBarOn()) {
    platform::GotoXY(LocalX, LocalY - 2);
  } else {
    platform::GotoXY(LocalX, LocalY - 1);
    platform::ConsoleWriteLn("");
  }
}

}  // namespace

void DoorKitInit() {
  ResetKitGlobals();
  StartTicks = platform::TickCount();
  DoorStartup();
}

void DoorFatal(std::string_view message) {
  platform::ClrScr();
  ReportLine(kKitBanner);
  ReportLine(kRule);
  platform::ConsoleWriteLn(message);
  // The message may hold CR LF; the report outside the screen gets one line each.
  for (size_t start = 0;;) {
    size_t end = message.find("\r\n", start);
    platform::ReportFatalLine(message.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  platform::Halt(0);
}

void DoorStartup() {
  if (platform::ParamCount() < 1) DoorFatal("Usage  : DOORNAME <Node Number>");

  int32_t node = 0;
  if (!ParseNumber(platform::Cut(platform::ParamStr(1), 80), node) || node < 1 || node > 255)
    DoorFatal("\xFE Invalid Node Number!");
  NodeNumber = static_cast<uint8_t>(node);

  BbsPath = platform::Cut(platform::GetEnv("SYSTEM"), 80);
  if (!BbsPath.empty() && BbsPath.back() != '\\') BbsPath = platform::Cut(BbsPath + "\\", 80);
  if (BbsPath.empty())
    DoorFatal(
        "\xFE You Must have enviroment SYSTEM set to point to your bbs path!\r\n"
        "\xFE Example: SET SYSTEM=C:\\BBS\\");

  // BbsPath ends in a backslash already, so the name has a doubled separator,
  // which the file system reads as one.
  if (!FileExists(ConfigName()))
    DoorFatal("\xFE File Not Found: " + UpStr(BbsPath) + "\\CONFIG." + NumStr(NodeNumber));
  NodeConfigRecord.bytes.fill(0);
  ReadFirstRecord(ConfigName(), NodeConfigRecord.bytes.data(), kNodeConfigSize,
                  platform::Sharing::DenyNone, /*onlyRead=*/true);

  if (!FileExists(DropFileName()))
    DoorFatal("\xFE File Not Found: " + UpStr(NodeConfigRecord.GetString(cfg::DropFileDir)) +
              "\\RODIVO." + NumStr(NodeNumber));
  ReadFirstRecord(DropFileName(), DropFileRecord.bytes.data(), kDropFileSize,
                  platform::Sharing::Compatibility, /*onlyRead=*/false);

  if (CaptureOn()) OpenCaptureFile();

  if (!LocalOnly()) OpenCallerPort();
  if (LocalOnly()) platform::LocalKeysOnly();

  Emulation = DropFileRecord.GetString(drop::EmulationCode) == "ANS" ? "ANS" : "ASC";

  // Taken while the window is still the whole screen, so these are screen places.
  LocalX = static_cast<uint8_t>(platform::WhereX());
  LocalY = static_cast<uint8_t>(platform::WhereY());
  ScreenRows = static_cast<uint8_t>(platform::WindowBottom());

  platform::Window(1, StatusBarOn() ? 3 : 1, 80, ScreenRows);

  StatusTicks = platform::TickCount();
  ActivityTicks = platform::TickCount();
  TimeWarned = false;

  if (StatusBarOn()) {
    UpdateStatusLine(4);
    UpdateStatusLine(1);
  }
  PlaceCursorAfterStartup();
}

void DoorShutdown() {
  if (CaptureOn()) platform::IoCheck(platform::Close(CaptureFile), "close", CaptureFile.name);

  DropFileRecord.SetLong(drop::TimeLeftSecs, TimeLeft());

  // Written beside the old drop file and renamed over it at close, so a crash
  // or a full disk never leaves the BBS without one.
  std::string name = DropFileName();
  platform::RecordFile f;
  CheckWriteStep(platform::CreateRecords(f, name, kDropFileSize), f, "create", name);
  CheckWriteStep(platform::WriteRecord(f, DropFileRecord.bytes.data()), f, "write", name);
  platform::IoCheck(platform::CloseRecords(f), "close", name);

  if (!LocalOnly()) CloseCallerPort();
}

}  // namespace doorkit
