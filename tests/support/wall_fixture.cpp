#include "support/wall_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "comm/port_ops.h"
#include "doorkit/caller_port.h"
#include "doorkit/globals.h"
#include "doorkit/startup.h"
#include "platform/pc/com_port.h"
#include "platform/dosfile.h"
#include "platform/program.h"
#include "wall/program.h"
#include "wall/wall.h"

namespace testsupport {

int CountOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

uint32_t TicksFor(double seconds) { return static_cast<uint32_t>(std::ceil(seconds * 18.2)); }

std::string VisibleText(const std::string& coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '@' && i + 1 < coded.size() && (coded[i + 1] == 'X' || coded[i + 1] == 'x')) {
      i += 3;
      continue;
    }
    if (coded.compare(i, 5, "@CLS@") == 0) {
      i += 4;
      continue;
    }
    out.push_back(coded[i]);
  }
  return out;
}

void DoorKitTest::TearDown() {
  // The port's record and rings live on the machine's heap: give them back
  // while the machine is still there.
  if (doorkit::ComPort != nullptr) comm::PortOps.ComClose(doorkit::ComPort);
  testsupport::KitFixture::TearDown();
}

std::string DoorKitTest::Captured() {
  if (doorkit::CaptureFile.mode != platform::TextFile::Mode::Closed) {
    EXPECT_EQ(0, platform::Close(doorkit::CaptureFile));
  }
  return ReadFile(TempDir() + "/NVCAP" + std::to_string(setup().node) + ".CAP");
}

bool DoorKitTest::DropFileWritten() {
  return FileExists(TempDir() + "/RODIVO." + std::to_string(setup().node));
}

doorkit::DropFile DoorKitTest::WrittenDropFile() {
  doorkit::DropFile d;
  const std::string bytes = ReadFile(TempDir() + "/RODIVO." + std::to_string(setup().node));
  EXPECT_EQ(doorkit::kDropFileSize, bytes.size());
  for (size_t i = 0; i < bytes.size() && i < d.bytes.size(); ++i)
    d.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return d;
}

void DoorKitTest::ConnectCaller(bool paced) {
  peer_ = std::make_unique<testsupport::ScriptedLinePeer>();
  platform::WireComPort(tm().machine, 0, peer_.get(), platform::UartVariant::k16550A, paced);
  doorkit::OpenCallerPort();
  ASSERT_NE(nullptr, doorkit::ComPort) << "status " << comm::CommStatus;
}

void DoorKitTest::StartRemoteCaller(KitSetup s, int32_t connectBaud, bool paced) {
  s.localOnly = false;
  s.serialLayer = true;
  Start(s);
  doorkit::DropFileRecord.SetLong(doorkit::drop::ConnectBaud, connectBaud);
  ConnectCaller(paced);
}

int DoorKitTest::RunWithIdle(const std::function<void()>& body, const std::function<void()>& onIdle) {
  clock().onIdle = onIdle;
  const int code = RunAsProgram(body);
  clock().onIdle = nullptr;
  return code;
}

SampleNode::SampleNode() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlith-node-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
  config.SetString(doorkit::cfg::DropFileDir, dir);
  config.SetString(doorkit::cfg::CaptureDir, dir);
  config.SetByte(doorkit::cfg::ComPortNumber, 1);
  config.SetByte(doorkit::cfg::StatusFg, 14);
  config.SetByte(doorkit::cfg::StatusBg, 1);
  config.SetByte(doorkit::cfg::AlertFg, 12);
  drop.SetString(doorkit::drop::UserName, "Test Caller");
  drop.SetString(doorkit::drop::EmulationCode, "ANS");
  drop.SetLong(doorkit::drop::TimeLeftSecs, 3600);
  drop.SetBool(doorkit::drop::LocalOnly, true);
  drop.SetByte(doorkit::drop::SecurityLevel, 10);
}

SampleNode::~SampleNode() {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

void SampleNode::Write() {
  WriteFile(dir + "/CONFIG.1",
                std::string(reinterpret_cast<const char*>(config.bytes.data()), config.bytes.size()));
  WriteFile(DropPath(),
                std::string(reinterpret_cast<const char*>(drop.bytes.data()), drop.bytes.size()));
}

platform::MachineConfig SampleNode::MachineConfigFor() const {
  platform::MachineConfig c;
  c.args = {"1"};
  c.env["SYSTEM"] = dir;
  c.currentDir = dir;
  return c;
}

std::string WallText(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

int RunWallVisit(TestMachine& tm, std::string& screen) {
  const int code = platform::RunProgram(wall::VorlithProgram);
  screen.clear();
  for (int row = 1; row <= 25; ++row) screen += tm.ScreenRow(row) + "\n";
  doorkit::ResetKitGlobals();
  wall::ResetWallState();
  return code;
}

}  // namespace testsupport
