// Helpers for the tests of the kit's time, keys, line input and chat, and of
// the wall: host files, the capture file and drop file of a kit-fixture run,
// a caller's modem on COM1, and whole visits of the door in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/records.h"
#include "support/line_peer.h"
#include "support/kit_fixture.h"
#include "support/host_files.h"
#include "support/test_machine.h"

namespace testsupport {

int CountOf(const std::string& haystack, const std::string& needle);
// Ticks for a number of seconds at 18.2 a second, rounded up.
uint32_t TicksFor(double seconds);
// Visible text of coded output: colour codes and "@CLS@" taken out.
std::string VisibleText(const std::string& coded);

// The kit fixture plus what these tests look at afterwards.
class DoorKitTest : public testsupport::KitFixture {
 protected:
  void TearDown() override;
  // Every byte handed to SendRemote so far (the capture file is closed first).
  std::string Captured();
  // TimeLeftSecs and other fields of the drop file that DoorShutdown wrote.
  bool DropFileWritten();
  doorkit::DropFile WrittenDropFile();
  // A caller on COM1 with its modem (carrier up) and the port opened as
  // start-up opens it. Call after Start with localOnly false, serialLayer true.
  // `paced`: bytes leave the UART at the programmed rate (the `pace` option).
  void ConnectCaller(bool paced = false);
  // Start for a remote caller through the serial layer (`s` with localOnly
  // false and serialLayer true), ConnectBaud `connectBaud`, then ConnectCaller.
  void StartRemoteCaller(KitSetup s = {}, int32_t connectBaud = 38400, bool paced = false);
  testsupport::ScriptedLinePeer& Caller() { return *peer_; }
  // Runs body as the program, feeding `keys` through the idle waits one per wait
  // (an empty string is a wait without a key).
  int RunWithIdle(const std::function<void()>& body, const std::function<void()>& onIdle);

 private:
  std::unique_ptr<testsupport::ScriptedLinePeer> peer_;
};

// A sample node on disk for a whole visit: CONFIG.1 and RODIVO.1 in a temp
// directory that is also the door's current directory.
struct SampleNode {
  SampleNode();
  ~SampleNode();
  SampleNode(const SampleNode&) = delete;
  SampleNode& operator=(const SampleNode&) = delete;

  void Write();  // writes both records as they stand now
  std::string WallPath() const { return dir + "/vorlith.dat"; }
  std::string DropPath() const { return dir + "/RODIVO.1"; }
  platform::MachineConfig MachineConfigFor() const;

  std::string dir;
  doorkit::NodeConfig config;
  doorkit::DropFile drop;
};

// The wall file as written by the system: each line followed by CR LF.
std::string WallText(const std::vector<std::string>& lines);

// Runs the wall's program once on `tm`, a whole visit, and resets the kit and
// the wall after it; `screen` gets the 25 rows it left, a line each. Returns
// the exit code.
int RunWallVisit(TestMachine& tm, std::string& screen);

}  // namespace testsupport
