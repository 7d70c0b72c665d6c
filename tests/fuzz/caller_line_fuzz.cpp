// A remote caller's bytes through the serial port, GetKey (with the two bytes
// after a caller's ESC) and line input, as the wall's input box reads them.
// The line is what the keys say (DEL and BS erase, Ctrl-X clears, Enter ends,
// an ESC takes the two bytes after it, 67 characters at most), the echo is
// bounded by the keys, and a caller whose Enter never comes is ended by the
// idle limit with exit code 0.
//
// Input: the caller's bytes; an Enter is sent after them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "doorkit/caller_port.h"
#include "doorkit/globals.h"
#include "doorkit/line_input.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/console.h"
#include "platform/pc/com_port.h"
#include "platform/program.h"
#include "support/line_peer.h"

namespace {

constexpr size_t kMaxLen = 67;

// The line the keys make, or nullopt when no Enter is read.
std::optional<std::string> LineOfKeys(const std::string& bytes) {
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 27) {
      i += 2;  // a cursor key or not, the two bytes after ESC are its own
    } else if (b == 13) {
      return line;
    } else if (b == 8 || b == 127) {
      if (!line.empty()) line.pop_back();
    } else if (b == 24) {
      line.clear();
    } else if (b >= 32 && line.size() < kMaxLen) {
      line += static_cast<char>(b);
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = std::string(reinterpret_cast<const char*>(data), size) + "\r";

  fuzz::KitMachine kit(fuzz::KitSetup{});
  doorkit::DropFileRecord.SetBool(doorkit::drop::LocalOnly, false);
  doorkit::DropFileRecord.SetLong(doorkit::drop::ConnectBaud, 115200);
  doorkit::NodeConfigRecord.SetByte(doorkit::cfg::ComPortNumber, 1);
  testsupport::ScriptedLinePeer caller;
  platform::WireComPort(kit.tm().machine, 0, &caller);

  std::optional<std::string> line;
  bool opened = false;
  const int code = platform::RunProgram([&] {
    comm::PortOpsInit();
    comm::UartDriverInit();
    comm::TimersInit();
    doorkit::OpenCallerPort();
    opened = doorkit::ComPort != nullptr;
    caller.Send(bytes);
    line = doorkit::LineInput(kMaxLen);
  });
  doorkit::ComPort = nullptr;  // closed by the end of the program

  FUZZ_CHECK(opened, "the caller's port did not open");
  FUZZ_CHECK(code == 0, "the door ended with code " + std::to_string(code));
  const std::optional<std::string> expected = LineOfKeys(bytes);
  if (expected) {
    FUZZ_CHECK(line.has_value(), "the caller's Enter was not read");
    FUZZ_CHECK(*line == *expected, "the line is not what the keys make: \"" + *line + "\"");
  } else {
    FUZZ_CHECK(!line.has_value(), "a line came without an Enter");
  }
  // A character is echoed once and erased at most once (BS space BS, each BS
  // sent as three bytes): eight bytes a key.
  FUZZ_CHECK(caller.Received().size() <= 8 * bytes.size() + 16, "the echo outgrows the keys");
  return 0;
}
