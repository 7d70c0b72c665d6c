#include "platform/host/lines/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/base/signals.h"
#include "platform/hw/uart_registers.h"

namespace host {
namespace {

struct SpeedRow {
  long baud;
  speed_t speed;
};

constexpr SpeedRow kSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200},
};

// What a device without modem lines stands for: connected, ready, not ringing.
constexpr int kLinesOfADeviceWithoutThem = TIOCM_CAR | TIOCM_CTS | TIOCM_DSR;
// How often the modem lines are read back while the door runs.
constexpr auto kLinePollPeriod = std::chrono::milliseconds(20);
// Longest wait for bytes already handed to the device to leave before its
// settings change; a modem holding CTS low must not stop the door.
constexpr int kDrainMillis = 2000;

// Waits, bounded, until the device's output queue is empty.
void DrainBounded(int fd) {
  for (int waited = 0; waited < kDrainMillis; waited += 10) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace

speed_t SerialLine::SpeedFor(long baud) {
  speed_t best = B9600;
  long bestDiff = -1;
  for (const SpeedRow& row : kSpeeds) {
    long diff = row.baud > baud ? row.baud - baud : baud - row.baud;
    if (bestDiff < 0 || diff < bestDiff) {
      bestDiff = diff;
      best = row.speed;
    }
  }
  return best;
}

uint32_t SerialLine::RateOf(speed_t speed) {
  // Every rate the latch can divide down to, the old slow ones included.
  static constexpr SpeedRow kAllRates[] = {
      {50, B50},       {75, B75},       {134, B134},     {150, B150},     {200, B200},
      {1800, B1800},
  };
  for (const SpeedRow& row : kSpeeds) {
    if (row.speed == speed) return static_cast<uint32_t>(row.baud);
  }
  for (const SpeedRow& row : kAllRates) {
    if (row.speed == speed) return static_cast<uint32_t>(row.baud);
  }
  return platform::LineSide::kFastestRate;
}

SerialLine* SerialLine::Open(const std::string& path, bool noCarrier, Charset charset,
                             std::string& error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    error = path + " is not a serial device: " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  termios raw = saved;
  cfmakeraw(&raw);
  // CLOCAL: reads and writes do not depend on DCD, which the door watches itself.
  // No HUPCL: ending the door must not drop DTR and hang up the caller.
  // No CRTSCTS: the door does its own flow control on the CTS it sees, and a
  // held CTS would stall the host's writes and drains.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~(HUPCL | CRTSCTS);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  return new SerialLine(fd, saved, noCarrier, charset);
}

namespace {

// The device's settings as the line leaves them: as found, but never with
// HUPCL, whose close would drop DTR and hang up the caller.
termios SettingsToLeave(const termios& saved) {
  termios back = saved;
  back.c_cflag &= ~HUPCL;
  return back;
}

}  // namespace

SerialLine::SerialLine(int fd, const termios& saved, bool noCarrier, Charset charset)
    : fd_(fd), saved_(saved), noCarrier_(noCarrier), charset_(charset) {
  output_ = charset_.Opening();
  ArmCallerTtyRestore(fd_, SettingsToLeave(saved_));  // a crash puts them back too
}

SerialLine::~SerialLine() {
  Flush();
  const termios back = SettingsToLeave(saved_);
  DrainBounded(fd_);
  DisarmCallerTtyRestore(fd_);
  tcsetattr(fd_, TCSANOW, &back);
  close(fd_);
}

void SerialLine::Attach(platform::UartModel* uart) {
  uart_ = uart;
  ReadModemLines();
}

void SerialLine::Transmit(uint8_t byte) {
  if (output_.empty()) firstPendingMicros_ = lastNowMicros_;
  if (charset_.Passes()) {
    output_.push_back(static_cast<char>(byte));
  } else {
    charset_.Out(byte, {output_, input_});
  }
  if (output_.size() >= 1024) Flush();
}

void SerialLine::Flush() {
  size_t done = 0;
  int stalled = 0;
  while (done < output_.size() && stalled < 50) {
    ssize_t w = write(fd_, output_.data() + done, output_.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      stalled = 0;
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd pfd{fd_, POLLOUT, 0};
      poll(&pfd, 1, 100);
      ++stalled;
    } else {
      break;
    }
  }
  // What a stalled modem (flow control held for five seconds) did not take is dropped,
  // as a full transmitter would lose it; the door's carrier test notices a dead line.
  output_.clear();
}

void SerialLine::ModemControlChanged(uint8_t mcr) {
  int set = 0, clear = 0;
  (mcr & uart::mcr::kDtr ? set : clear) |= TIOCM_DTR;
  (mcr & uart::mcr::kRts ? set : clear) |= TIOCM_RTS;
  if (set) ioctl(fd_, TIOCMBIS, &set);
  if (clear) ioctl(fd_, TIOCMBIC, &clear);
}

void SerialLine::BreakChanged(bool on) {
  Flush();
  ioctl(fd_, on ? TIOCSBRK : TIOCCBRK, 0);
}

tcflag_t SerialLine::FramingFor(uint8_t lcr) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tcflag_t c = kSizes[lcr & uart::lcr::kWordLengthMask];
  if (lcr & uart::lcr::kTwoStopBits) c |= CSTOPB;
  if (lcr & uart::lcr::kParityEnable) {  // odd, even, mark or space
    c |= PARENB;
    if (!(lcr & uart::lcr::kEvenParity)) c |= PARODD;
    if (lcr & uart::lcr::kStickParity) c |= CMSPAR;
  }
  return c;
}

void SerialLine::LineSettingsChanged(uint16_t divisor, uint8_t lcr) {
  Flush();
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return;
  // A divisor of 0 divides by 65536, as the UART does.
  const long baud = 115200L / (divisor ? divisor : 65536L);
  speed_t speed = SpeedFor(baud);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= FramingFor(lcr);
  termios now{};
  if (tcgetattr(fd_, &now) == 0 && now.c_cflag == t.c_cflag && cfgetospeed(&now) == speed &&
      cfgetispeed(&now) == speed) {
    return;  // the driver writes LCR and both latch bytes: change the device once
  }
  DrainBounded(fd_);
  tcsetattr(fd_, TCSANOW, &t);
}

int SerialLine::LinesSeen(bool gone, int readError, int lines, bool noCarrier) {
  if (gone) return 0;  // hung up or vanished: no carrier
  if (readError != 0) {
    // A device without modem lines (a pty, as socat makes for a virtual serial
    // port) is a connected line; any other failure is a device that went.
    lines = readError == ENOTTY || readError == EINVAL ? kLinesOfADeviceWithoutThem : 0;
  }
  return noCarrier ? lines | TIOCM_CAR : lines;  // nocarrier: a cable without DCD
}

void SerialLine::ReadModemLines() {
  lastLinePoll_ = std::chrono::steady_clock::now();
  int lines = 0;
  int readError = 0;
  if (!gone_ && ioctl(fd_, TIOCMGET, &lines) != 0) readError = errno;
  lines = LinesSeen(gone_, readError, lines, noCarrier_);
  if (lines == lastLines_ || !uart_) return;
  lastLines_ = lines;
  uart_->SetCts(lines & TIOCM_CTS);
  uart_->SetDsr(lines & TIOCM_DSR);
  uart_->SetRi(lines & TIOCM_RNG);
  uart_->SetDcd(lines & TIOCM_CAR);
}

void SerialLine::OnPoll(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    char buf[1024];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0 && !charset_.Passes()) {
      if (output_.empty()) firstPendingMicros_ = lastNowMicros_;
      charset_.In(buf, static_cast<size_t>(n), {output_, input_});
    } else {
      for (ssize_t i = 0; i < n; ++i) input_.push_back(static_cast<uint8_t>(buf[i]));
    }
    // A device that hung up or vanished stays ready for poll() for ever: stop
    // watching it, or the idle wait would never sleep. The modem lines, still
    // read at every update, tell the door.
    if (n <= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) &&
        !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
      gone_ = true;
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) ReadModemLines();
  }
  FeedUart();
}

void SerialLine::LoseCarrier() {
  gone_ = true;
  ReadModemLines();
}

void SerialLine::FeedUart() {
  if (!uart_) return;
  while (!input_.empty() && uart_->HasReceiveRoom()) {
    uart_->ReceiveByte(input_.front());
    input_.pop_front();
  }
}

void SerialLine::Update(uint64_t nowMicros) {
  lastNowMicros_ = nowMicros;
  if (!charset_.Passes()) {
    if (output_.empty()) firstPendingMicros_ = nowMicros;
    charset_.Update(nowMicros, {output_, input_});
  }
  FeedUart();
  // A door busy with something else must not keep its output from the caller.
  if (!output_.empty() && nowMicros - firstPendingMicros_ >= kOutputHoldMicros) Flush();
  if (std::chrono::steady_clock::now() - lastLinePoll_ >= kLinePollPeriod) ReadModemLines();
}

uint64_t SerialLine::NextEventMicros() const {
  if (uart_ && !input_.empty()) {
    if (uart_->HasReceiveRoom()) return 0;
  }
  return charset_.NextEventMicros();
}

void SerialLine::BeforeWait() {
  Flush();
  ReadModemLines();
}

}  // namespace host
