// The two BBS records through the door's start-up, its status bar and its
// orderly end. Whatever the records hold, the door either starts or stops with
// its fatal message (exit code 0); a drop file cut short is the runtime's read
// error 100 and stays as it was. A door that started writes the drop file back
// whole, every byte as it came but the time left, which reads back as the time
// the door had; and the status bar never writes outside its two rows.
//
// Input: the drop file RODIVO.1 (1453 bytes; fewer make a short file), then the
// node configuration CONFIG.1 (filled up with zeros to 10000 bytes). The
// configuration's two directories are the harness's own, so the door finds
// its files; every other field is the fuzzer's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "doorkit/globals.h"
#include "doorkit/online_time.h"
#include "doorkit/records.h"
#include "doorkit/startup.h"
#include "doorkit/status_line.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/pc/com_port.h"
#include "platform/dosfile.h"
#include "platform/program.h"
#include "screen/video.h"

namespace {

using doorkit::DropFileRecord;

const std::string& NodeDir() {
  static const std::string dir = [] {
    std::string d = fuzz::ScratchDir() + "/node";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

struct Outcome {
  int code = -1;
  bool started = false;
  bool shutDown = false;
  int32_t timeLeft = 0;
  std::vector<std::string> fatalLines;
};

Outcome RunDoor() {
  static fuzz::SinkLine lines[8];  // outlive every machine they are wired into
  platform::MachineConfig config;
  config.args = {"1"};
  config.env["SYSTEM"] = NodeDir();
  config.currentDir = NodeDir();
  testsupport::TestMachine tm(config);
  for (int com = 0; com < 8; ++com) platform::WireComPort(tm.machine, com, &lines[com]);

  Outcome out;
  tm.machine.program.fatalLineSink = [&](const std::string& line) { out.fatalLines.push_back(line); };
  out.code = platform::RunProgram([&] {
    screen::VideoInit();
    comm::PortOpsInit();
    comm::UartDriverInit();
    comm::TimersInit();
    doorkit::DoorKitInit();
    out.started = true;
    if (doorkit::StatusBarOn()) {
      std::vector<std::string> below;
      for (int row = 3; row <= doorkit::ScreenRows; ++row) below.push_back(tm.ScreenRow(row));
      for (uint8_t mode = 1; mode <= 6; ++mode) doorkit::UpdateStatusLine(mode);
      for (int row = 3; row <= doorkit::ScreenRows; ++row)
        FUZZ_CHECK(tm.ScreenRow(row) == below[row - 3], "the status bar wrote below its two rows");
    }
    out.timeLeft = doorkit::TimeLeft();
    doorkit::DoorShutdown();
    out.shutDown = true;
  });
  if (doorkit::CaptureFile.fd >= 0) platform::Close(doorkit::CaptureFile);
  doorkit::ResetKitGlobals();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string drop = input.substr(0, doorkit::kDropFileSize);
  doorkit::NodeConfig nodeConfig;
  const std::string configPart = input.substr(drop.size(), doorkit::kNodeConfigSize);
  std::copy(configPart.begin(), configPart.end(), nodeConfig.bytes.begin());
  nodeConfig.SetString(doorkit::cfg::DropFileDir, NodeDir());
  nodeConfig.SetString(doorkit::cfg::CaptureDir, NodeDir());

  const std::string dropPath = NodeDir() + "/RODIVO.1";
  fuzz::WriteFileBytes(NodeDir() + "/CONFIG.1",
                       std::string(nodeConfig.bytes.begin(), nodeConfig.bytes.end()));
  fuzz::WriteFileBytes(dropPath, drop);
  unlink((NodeDir() + "/NVCAP1.CAP").c_str());

  const Outcome out = RunDoor();
  bool readable = false;
  const std::string after = fuzz::ReadFileBytes(dropPath, &readable);
  FUZZ_CHECK(readable, "the drop file is gone");

  if (drop.size() < doorkit::kDropFileSize) {
    FUZZ_CHECK(out.code == 100 && !out.started, "a short drop file is not the read error 100");
    FUZZ_CHECK(after == drop, "a short drop file was changed");
    return 0;
  }
  FUZZ_CHECK(out.code == 0, "a whole drop file ended the door with code " + std::to_string(out.code));
  if (!out.started) {
    FUZZ_CHECK(!out.fatalLines.empty(), "the door stopped at start-up without a word");
    FUZZ_CHECK(after == drop, "a door that never started changed the drop file");
    return 0;
  }
  FUZZ_CHECK(out.shutDown, "the orderly end did not finish");
  FUZZ_CHECK(after.size() == doorkit::kDropFileSize, "the drop file was not written back whole");
  doorkit::DropFile written;
  std::copy(after.begin(), after.end(), written.bytes.begin());
  FUZZ_CHECK(written.GetLong(doorkit::drop::TimeLeftSecs) == out.timeLeft,
             "the time left did not read back as written");
  const uint16_t t = doorkit::drop::TimeLeftSecs.offset;
  for (size_t i = 0; i < doorkit::kDropFileSize; ++i) {
    if (i >= t && i < t + 4u) continue;
    FUZZ_CHECK(after[i] == drop[i], "byte " + std::to_string(i) + " of the drop file changed");
  }
  return 0;
}
