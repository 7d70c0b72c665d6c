// Lines on a terminal device, with a pty pair standing for it: the caller's tty
// handed over by the BBS (a stream line), and a serial device set from the
// UART's registers (a serial line).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/host/lines/serial_line.h"
#include "platform/host/lines/stream_line.h"
#include "platform/hw/uart_registers.h"
#include "platform/pc/com_port.h"
#include "platform/pc/uart_model.h"
#include "support/test_machine.h"

namespace host {
namespace {

using platform::UartModel;
using platform::UartVariant;
namespace reg = uart::reg;

struct Pty {
  Pty() {
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void CloseMaster() {
    close(master);
    master = -1;
  }
  termios SlaveSettings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return t;
  }
  int master = -1;
  int slave = -1;
  char name[128] = {};
};

std::string ReadMaster(int fd, size_t want, int looks = 100) {
  std::string got;
  for (int i = 0; i < looks && got.size() < want; ++i) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 20) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Takes what the source has to give until nothing more comes. Emulated time
// moves on by a character time at each update, the pace of the caller's bytes.
template <typename Line>
std::string PumpIntoUart(Line& line, UartModel& uart, int waitMs = 1000) {
  std::string got;
  uint64_t now = 0;
  auto step = [&] {
    now += uart.CharacterMicros();
    line.Update(now);
  };
  for (int looks = 0; looks < 100; ++looks) {
    const int fd = line.PollFd();
    if (fd >= 0) {
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, looks == 0 ? waitMs : 20) <= 0) break;
      line.OnPoll(pfd.revents);
    }
    step();
    while (uart.Read(reg::kLsr) & uart::lsr::kDataReady) {
      got.push_back(static_cast<char>(uart.Read(reg::kRbr)));
      step();
    }
    if (fd < 0) break;
  }
  return got;
}

// --- The caller's tty ------------------------------------------------------------

TEST(TtyStreamLineTest, TheCallersTtyIsRawWhileTheLineLastsAndRestoredAfter) {
  Pty pty;
  const termios before = pty.SlaveSettings();
  ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh pty starts cooked";
  {
    StreamLine line(pty.slave, pty.slave, /*telnet=*/false, /*ownsFds=*/false);
    const termios raw = pty.SlaveSettings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u) << "LF must not become CR LF";
    EXPECT_EQ(raw.c_cc[VMIN], 1);
  }
  const termios after = pty.SlaveSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_GE(fcntl(pty.slave, F_GETFD), 0) << "an inherited tty stays open";
}

TEST(TtyStreamLineTest, BytesCrossTheTtyUnchangedBothWays) {
  Pty pty;
  UartModel uart(UartVariant::k16550A);
  StreamLine line(pty.slave, pty.slave, /*telnet=*/false, /*ownsFds=*/false);
  uart.SetLineSide(&line);
  line.Attach(&uart);
  // Ctrl-C, CR, a Ctrl-S, a DEL and a Ctrl-K: keys for the door, not for the
  // tty driver. (An LF would reach the door as Enter, whatever the driver did.)
  const std::string keys = "a\x03\r\x13\x7f\x0b";
  ASSERT_EQ(write(pty.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  EXPECT_EQ(PumpIntoUart(line, uart), keys);
  EXPECT_EQ(ReadMaster(pty.master, 1, 5), "") << "the tty does not echo";
  const std::string out = "line\n\x1b[1m";
  for (char c : out) uart.Write(reg::kThr, static_cast<uint8_t>(c));
  line.BeforeWait();
  EXPECT_EQ(ReadMaster(pty.master, out.size()), out);
}

TEST(TtyStreamLineTest, ClosingTheMasterIsAHangup) {
  Pty pty;
  UartModel uart(UartVariant::k16550A);
  StreamLine line(pty.slave, pty.slave, /*telnet=*/false, /*ownsFds=*/false);
  uart.SetLineSide(&line);
  line.Attach(&uart);
  uart.Read(reg::kMsr);
  uart.Write(reg::kIer, uart::ier::kModemStatus);
  pty.CloseMaster();
  PumpIntoUart(line, uart);
  EXPECT_FALSE(line.Connected());
  EXPECT_EQ(line.PollFd(), -1) << "a hung-up tty is not watched any more";
  // The caller sent nothing within the carrier-loss delay: DCD fell at the
  // line's first update after the hang-up.
  EXPECT_TRUE(uart.InterruptOutput());
  const uint8_t msr = uart.Read(reg::kMsr);
  EXPECT_EQ(msr & uart::msr::kDcd, 0);
  EXPECT_NE(msr & uart::msr::kDcdChanged, 0);
  // Output to the hung-up caller goes nowhere and harms nothing.
  uart.Write(reg::kThr, 'x');
  line.BeforeWait();
}

// --- A serial device -------------------------------------------------------------

struct SerialFixture {
  SerialFixture() : uart(UartVariant::k16550A) {
    std::string error;
    line.reset(SerialLine::Open(pty.name, /*noCarrier=*/false, Charset::Cp437, error));
    EXPECT_TRUE(line) << error;
    if (!line) return;
    uart.SetLineSide(line.get());
    line->Attach(&uart);
  }
  void Program(uint16_t divisor, uint8_t lcr) {
    uart.Write(reg::kLcr, uart::lcr::kDivisorLatch);
    uart.Write(reg::kDll, static_cast<uint8_t>(divisor & 0xFF));
    uart.Write(reg::kDlm, static_cast<uint8_t>(divisor >> 8));
    uart.Write(reg::kLcr, lcr);
  }
  Pty pty;
  UartModel uart;
  std::unique_ptr<SerialLine> line;
};

TEST(SerialLineTest, SpeedIsTheNearestTermiosRate) {
  struct Row {
    long baud;
    speed_t speed;
  };
  const Row rows[] = {
      {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
      {2400, B2400},     {1200, B1200},   {300, B300},     {110, B110},
      {1, B110},         {0, B110},       {200000, B115200},
      {2000, B2400},     // nearer 2400 than 1200
      {14400, B9600},    // as near 9600 as 19200: the slower wins
      {16000, B19200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.baud);
    EXPECT_EQ(SerialLine::SpeedFor(r.baud), r.speed);
  }
}

TEST(SerialLineTest, LineControlGivesSizeStopBitsAndParity) {
  struct Row {
    const char* name;
    uint8_t lcr;
    tcflag_t framing;
  };
  const Row rows[] = {
      {"8N1", 0x03, CS8},
      {"5N1", 0x00, CS5},
      {"6N1", 0x01, CS6},
      {"7N2", 0x06, CS7 | CSTOPB},
      {"7E1", 0x1A, CS7 | PARENB},
      {"8O1", 0x0B, CS8 | PARENB | PARODD},
      {"7 mark", 0x2A, CS7 | PARENB | PARODD | CMSPAR},
      {"7 space", 0x3A, CS7 | PARENB | CMSPAR},
      {"stick without parity is no parity", 0x23, CS8},
      {"break and latch bits are not framing", 0xC3, CS8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SerialLine::FramingFor(r.lcr), r.framing);
  }
}

TEST(SerialLineTest, DivisorAndLineControlSetTheDevice) {
  // A pty keeps every character eight bits wide and without parity, so only the
  // rate, the stop bits and the kind of parity show on it.
  struct Row {
    const char* name;
    uint16_t divisor;
    uint8_t lcr;
    speed_t speed;
    tcflag_t cflag;  // of CSTOPB, PARODD, CMSPAR
  };
  const Row rows[] = {
      {"9600 8N1", 12, 0x03, B9600, 0},
      {"115200 8N2", 1, 0x07, B115200, CSTOPB},
      {"2400 7E1", 48, 0x1A, B2400, 0},
      {"38400 8O1", 3, 0x0B, B38400, PARODD},
      {"300 7 mark", 384, 0x2A, B300, PARODD | CMSPAR},
      {"1200 7 space", 96, 0x3A, B1200, CMSPAR},
      {"19200", 6, 0x03, B19200, 0},
      {"57600", 2, 0x03, B57600, 0},
      {"divisor 0 is the slowest", 0, 0x03, B110, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SerialFixture f;
    ASSERT_TRUE(f.line);
    f.Program(r.divisor, r.lcr);
    const termios t = f.pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), r.speed);
    EXPECT_EQ(cfgetispeed(&t), r.speed);
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CMSPAR), r.cflag);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "reads must not hang on a missing carrier";
    EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "closing must not drop DTR";
  }
}

// The BBS leaves the device at the caller's speed. Wired to a port, that speed
// is the UART's rate before anyone programs it, so a driver that only sets the
// framing ("keep the current rate") leaves the device where the BBS put it.
TEST(SerialLineTest, ThePortStartsAtTheDevicesOwnSpeed) {
  struct Row {
    speed_t leftAt;
    uint16_t divisor;
  };
  for (const Row& r : {Row{B38400, 3}, Row{B1200, 96}, Row{B115200, 1}}) {
    SCOPED_TRACE(r.divisor);
    Pty pty;
    termios t = pty.SlaveSettings();
    cfsetispeed(&t, r.leftAt);
    cfsetospeed(&t, r.leftAt);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
    std::string error;
    std::unique_ptr<SerialLine> line(SerialLine::Open(pty.name, /*noCarrier=*/false, Charset::Cp437, error));
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->PowerOnRate(), SerialLine::RateOf(r.leftAt));
    testsupport::TestMachine tm;
    UartModel& uart = platform::WireComPort(tm.machine, 0, line.get());
    EXPECT_EQ(uart.Divisor(), r.divisor);
    uart.Write(reg::kLcr, 0x03);  // 8N1, the latch untouched
    const termios now = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&now), r.leftAt);
    EXPECT_EQ(cfgetispeed(&now), r.leftAt);
  }
}

TEST(SerialLineTest, ASecondChangeOfTheRateReachesTheDevice) {
  SerialFixture f;
  ASSERT_TRUE(f.line);
  f.Program(12, 0x03);
  f.Program(1, 0x07);
  termios t = f.pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  f.Program(12, 0x03);
  t = f.pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
}

TEST(SerialLineTest, TheDeviceIsRawAndPutBackWhenTheLineEnds) {
  Pty pty;
  termios start = pty.SlaveSettings();
  start.c_cflag |= CRTSCTS | HUPCL;  // as a getty might have left the port
  cfsetospeed(&start, B2400);
  cfsetispeed(&start, B2400);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &start), 0);
  const termios before = pty.SlaveSettings();
  {
    std::string error;
    std::unique_ptr<SerialLine> line(SerialLine::Open(pty.name, /*noCarrier=*/false, Charset::Cp437, error));
    ASSERT_TRUE(line) << error;
    const termios raw = pty.SlaveSettings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    if (before.c_cflag & CRTSCTS) {
      EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u) << "the door does its own flow control";
    }
    EXPECT_EQ(raw.c_cflag & HUPCL, 0u);
    UartModel uart(UartVariant::k16550A);
    uart.SetLineSide(line.get());
    line->Attach(&uart);
    uart.Write(reg::kLcr, uart::lcr::kDivisorLatch);
    uart.Write(reg::kDll, 1);
    uart.Write(reg::kLcr, 0x03);
    ASSERT_EQ(cfgetospeed(&raw), B2400);
    const termios fast = pty.SlaveSettings();
    ASSERT_EQ(cfgetospeed(&fast), B115200);
  }
  const termios after = pty.SlaveSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(cfgetospeed(&after), B2400) << "the rate the port had";
  EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "closing the device must not drop DTR";
}

TEST(SerialLineTest, BytesCrossTheDeviceBothWays) {
  SerialFixture f;
  ASSERT_TRUE(f.line);
  f.Program(12, 0x03);
  f.uart.Write(reg::kFcr, uart::fcr::kEnable);
  std::string sent;
  for (int i = 0; i < 600; ++i) sent.push_back(static_cast<char>(i % 256));
  ASSERT_EQ(write(f.pty.master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::string got;
  for (int i = 0; i < 20 && got.size() < sent.size(); ++i) got += PumpIntoUart(*f.line, f.uart, 200);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(f.uart.Read(reg::kLsr) & uart::lsr::kOverrun, 0);

  const std::string out = std::string("modem\r\n\xff\x00", 9);
  for (char c : out) f.uart.Write(reg::kThr, static_cast<uint8_t>(c));
  f.line->BeforeWait();
  EXPECT_EQ(ReadMaster(f.pty.master, out.size()), out);
}

TEST(SerialLineTest, OutputLeavesSoonAlsoWithoutAnIdleWait) {
  SerialFixture f;
  ASSERT_TRUE(f.line);
  f.Program(12, 0x03);
  constexpr uint64_t kStart = 5'000'000;
  f.line->Update(kStart);
  for (char c : std::string("busy")) f.uart.Write(reg::kThr, static_cast<uint8_t>(c));
  f.line->Update(kStart + SerialLine::kOutputHoldMicros);
  EXPECT_EQ(ReadMaster(f.pty.master, 4), "busy") << "the door never waited, the bytes left anyway";
}

TEST(SerialLineTest, ModemLinesAndBreakOnADeviceWithoutThemHarmNothing) {
  // A pty has no modem lines (as socat's virtual serial port): the ioctls fail,
  // the line carries on, connected.
  SerialFixture f;
  ASSERT_TRUE(f.line);
  f.uart.Write(reg::kMcr, uart::mcr::kDtr | uart::mcr::kRts | uart::mcr::kOut2);
  f.uart.Write(reg::kLcr, 0x03 | uart::lcr::kBreak);
  f.uart.Write(reg::kLcr, 0x03);
  f.uart.Write(reg::kMcr, 0);
  f.line->BeforeWait();
  f.line->Update(0);
  const uint8_t msr = f.uart.Read(reg::kMsr);
  EXPECT_EQ(msr & uart::msr::kDcd, uart::msr::kDcd) << "no modem lines: a carrier all the same";
  EXPECT_EQ(msr & (uart::msr::kCts | uart::msr::kDsr), uart::msr::kCts | uart::msr::kDsr)
      << "and ready, or the door's flow control would hold its output";
  f.uart.Write(reg::kThr, 'z');
  f.line->BeforeWait();
  EXPECT_EQ(ReadMaster(f.pty.master, 1), "z");
}

TEST(SerialLineTest, AHungUpDeviceIsNoLongerWatched) {
  SerialFixture f;
  ASSERT_TRUE(f.line);
  f.pty.CloseMaster();
  PumpIntoUart(*f.line, f.uart, 200);
  EXPECT_TRUE(f.line->Gone());
  EXPECT_EQ(f.line->PollFd(), -1) << "an idle wait must be able to sleep";
  f.line->BeforeWait();
  EXPECT_EQ(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0) << "the carrier went with the device";
  f.uart.Write(reg::kThr, 'x');  // writing to it fails quietly
  f.line->BeforeWait();
}

TEST(SerialLineTest, TheModemLinesTheDoorSees) {
  constexpr int kAll = TIOCM_CAR | TIOCM_CTS | TIOCM_DSR;
  struct Row {
    const char* name;
    bool gone;
    int readError;
    int lines;
    bool noCarrier;
    int seen;
  };
  const Row rows[] = {
      {"a modem online", false, 0, kAll | TIOCM_RNG, false, kAll | TIOCM_RNG},
      {"a modem without carrier", false, 0, TIOCM_CTS | TIOCM_DSR, false, TIOCM_CTS | TIOCM_DSR},
      {"no modem lines (ENOTTY, a pty)", false, ENOTTY, 0, false, kAll},
      {"no modem lines (EINVAL)", false, EINVAL, 0, false, kAll},
      {"the device failed (EIO)", false, EIO, 0, false, 0},
      {"nocarrier: DCD down is taken as up", false, 0, TIOCM_CTS, true, TIOCM_CTS | TIOCM_CAR},
      {"nocarrier on a failing device", false, EIO, 0, true, TIOCM_CAR},
      {"a device that went", true, 0, 0, false, 0},
      {"a device that went, nocarrier", true, 0, 0, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SerialLine::LinesSeen(r.gone, r.readError, r.lines, r.noCarrier), r.seen);
  }
}

TEST(SerialLineTest, OpeningSomethingThatIsNoDeviceFails) {
  struct Row {
    const char* path;
    const char* says;
  };
  const Row rows[] = {
      {"/nonexistent/ttyS9", "cannot open"},
      {"/dev/null", "not a serial device"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    std::string error;
    std::unique_ptr<SerialLine> line(SerialLine::Open(r.path, /*noCarrier=*/false, Charset::Cp437, error));
    EXPECT_FALSE(line);
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
    EXPECT_NE(error.find(r.path), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
