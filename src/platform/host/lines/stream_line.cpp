#include "platform/host/lines/stream_line.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <linux/sockios.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/host/base/signals.h"

namespace host {
namespace {

// What the door agrees to: it echoes and suppresses go-ahead itself and speaks
// binary both ways, so common clients send each key at once and do not echo.
const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsTcp(int fd) {
  int domain = 0;
  socklen_t len = sizeof domain;
  return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 &&
         (domain == AF_INET || domain == AF_INET6);
}

// The connection is closed at the TCP level (a reset came, or it ended): no
// byte still queued for the caller will ever be acknowledged.
bool TcpConnectionClosed(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_CLOSE;
}

// Reads and throws away what the caller sent that nobody will take. False once
// the caller's side has closed or reset.
bool DiscardInput(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

// A write that never blocks on a pipe or tty the door shares with the BBS: the
// descriptor is non-blocking only for the call, so the BBS finds it as it was.
ssize_t WriteWithoutBlocking(int fd, const char* data, size_t size) {
  const int flags = fcntl(fd, F_GETFL);
  const bool toggle = flags >= 0 && !(flags & O_NONBLOCK);
  if (toggle) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const ssize_t w = write(fd, data, size);
  const int saved = errno;
  if (toggle) fcntl(fd, F_SETFL, flags);
  errno = saved;
  return w;
}

}  // namespace

StreamLine::StreamLine(int readFd, int writeFd, bool telnet, bool ownsFds,
                       std::chrono::milliseconds writeStallLimit, Charset charset)
    : readFd_(readFd),
      writeFd_(writeFd),
      ownsFds_(ownsFds),
      writeStallLimit_(writeStallLimit),
      charset_(charset) {
  isSocket_ = IsSocket(writeFd_);
  // A caller on a tty (a pty from the BBS) is a byte line: no echo, no line
  // editing by the kernel. Put back as it was when the line ends.
  if (isatty(readFd_) && tcgetattr(readFd_, &savedTty_) == 0) {
    ttySaved_ = true;
    termios raw = savedTty_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(readFd_, TCSANOW, &raw);
    ArmCallerTtyRestore(readFd_, savedTty_);  // a crash puts it back too
  }
  if (isSocket_) {
    int one = 1;
    setsockopt(writeFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  if (telnet) {
    telnet_ = telnet_init(kTelnetOptions, &StreamLine::TelnetEvent, 0, this);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  }
  translated_ = charset_.Opening();
  SendData(translated_);
  if (!output_.empty()) FlushOutput();
}

StreamLine::~StreamLine() {
  if (connected_) FlushOutput();
  if (connected_ && ownsFds_ && isSocket_ && IsTcp(writeFd_)) LingerUntilTaken();
  if (telnet_) telnet_free(telnet_);
  // TCSANOW: a drain would wait without end on a caller who stopped reading.
  if (ttySaved_) {
    DisarmCallerTtyRestore(readFd_);
    tcsetattr(readFd_, TCSANOW, &savedTty_);
  }
  if (ownsFds_) {
    if (readFd_ >= 0) close(readFd_);
    if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
  }
}

void StreamLine::Attach(platform::UartModel* uart) {
  uart_ = uart;
  if (!uart_) return;
  uart_->SetCts(true);
  uart_->SetDsr(true);
  uart_->SetDcd(connected_);
}

void StreamLine::TelnetEvent(telnet_t*, telnet_event_t* ev, void* self) {
  auto* line = static_cast<StreamLine*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      line->Received(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      line->WriteRaw(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) line->remoteBinary_ = true;
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) line->remoteBinary_ = false;
      break;
    case TELNET_EV_COMPRESS:
      if (ev->compress.state) line->compressionStarted_ = line->readsAnew_ = true;
      break;
    case TELNET_EV_ENVIRON:
      line->readsAnew_ = true;
      break;
    default:
      break;  // options, subnegotiations, NOPs: nothing reaches the UART
  }
}

// Two ends of a caller's subnegotiation make libtelnet read on from the byte
// after it as if anew: a COMPRESS2 start, after which it reads everything
// through zlib although the door never agreed to compression (the caller's
// typing was lost at the first zlib error, more or less depending on how the
// reads fell), and an ENVIRON or NEW-ENVIRON one, after which the command that
// broke it off goes unread. Such an end is always a byte after an IAC, so the
// caller's bytes go to libtelnet in pieces that end at each of those: nothing
// of the caller's is read in between. After such a piece, two bytes no zlib
// stream begins with make libtelnet give compression up, and a breaking command
// is read as libtelnet reads it after any other subnegotiation.
void StreamLine::TelnetReceive(const char* data, size_t size) {
  gate_.Feed(
      data, size,
      [](void* self, const char* piece, size_t n) { static_cast<StreamLine*>(self)->TelnetPass(piece, n); },
      this);
}

void StreamLine::TelnetPass(const char* data, size_t size) {
  static constexpr char kNoZlibStream[] = {'\xff', '\xff'};
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    const bool cut = afterIac_ || i + 1 == size;
    afterIac_ = static_cast<uint8_t>(data[i]) == 255;
    if (!cut) continue;
    telnet_recv(telnet_, data + start, i + 1 - start);
    start = i + 1;
    if (compressionStarted_) {
      compressionStarted_ = false;
      telnet_recv(telnet_, kNoZlibStream, sizeof kNoZlibStream);
    }
    if (readsAnew_) {
      readsAnew_ = false;
      if (static_cast<uint8_t>(data[i]) != TELNET_SE) telnet_recv(telnet_, data + i, 1);
    }
  }
}

void StreamLine::Received(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = static_cast<uint8_t>(data[i]);
    // The door takes CR as Enter, as from a modem. A telnet client in text
    // mode ends a line with CR NUL or CR LF, a raw client (netcat) with CR LF
    // or, in a cooked terminal, with LF alone: each arrives as one CR. A
    // telnet caller in binary mode sends its bytes as they are.
    const bool textLineEnds = !telnet_ || !remoteBinary_;
    if (textLineEnds && lastWasCr_ && (b == '\n' || (b == 0 && telnet_))) {
      lastWasCr_ = false;
      continue;
    }
    lastWasCr_ = b == '\r';
    if (textLineEnds && b == '\n') b = '\r';
    if (charset_.Passes()) {
      input_.push_back(b);
    } else {
      charset_.In(reinterpret_cast<const char*>(&b), 1, {translated_, input_});
      SendData(translated_);
    }
  }
}

void StreamLine::SendData(std::string& bytes) {
  if (bytes.empty()) return;
  if (telnet_ && bytes.find('\xff') != std::string::npos) {
    telnet_send(telnet_, bytes.data(), bytes.size());
  } else {
    WriteRaw(bytes.data(), bytes.size());
  }
  bytes.clear();
}

void StreamLine::WriteRaw(const char* data, size_t size) {
  if (!connected_) return;
  const bool startsBurst = output_.empty();
  if (startsBurst) firstPendingMicros_ = lastNowMicros_;
  output_.append(data, size);
  // The first byte after a quiet spell leaves at once (the caller sees the door
  // answer without delay); the rest of a burst is gathered for a moment.
  if (output_.size() >= kOutputBatch ||
      (startsBurst && lastNowMicros_ - lastFlushMicros_ >= kQuietSpellMicros)) {
    FlushOutput();
  } else {
    OpenJoinIfAllowed();
  }
}

// TCP resets a connection closed with unread input, and a reset throws away the
// output still queued for the caller (the farewell). So: end of output first,
// then the caller's typing read away until every byte has been acknowledged,
// within the write-stall limit from the last progress.
void StreamLine::LingerUntilTaken() {
  // A connection that is gone (ENOTCONN after a reset) has nobody to wait for.
  if (shutdown(writeFd_, SHUT_WR) != 0 || TcpConnectionClosed(writeFd_)) {
    DiscardInput(readFd_);
    return;
  }
  bool callerOpen = true;
  int lastQueued = -1;
  auto lastProgress = std::chrono::steady_clock::now();
  while (!StopSignalPending()) {
    if (callerOpen) callerOpen = DiscardInput(readFd_);
    int queued = 0;
    if (ioctl(writeFd_, SIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (TcpConnectionClosed(writeFd_)) break;  // reset while lingering
    const auto now = std::chrono::steady_clock::now();
    if (lastQueued < 0 || queued < lastQueued) lastProgress = now;
    lastQueued = queued;
    if (now - lastProgress >= writeStallLimit_) break;
    if (callerOpen) {
      pollfd pfd{readFd_, POLLIN, 0};
      poll(&pfd, 1, 10);
    } else {
      // A closed side shows at poll() at once: sleep instead of spinning.
      timespec ts{0, 10'000'000};
      nanosleep(&ts, nullptr);
    }
  }
  DiscardInput(readFd_);
}

// Flattened: the join of the common byte needs no call of its own.
[[gnu::flatten]] bool StreamLine::TransmitByte(uint8_t byte) {
  // Most bytes of a burst join output already queued: WriteRaw would only
  // append them, and queued output changes nothing the line has due (the hold
  // runs on the machine's updates).
  if (output_.Join(byte)) [[likely]] return false;
  TransmitAlone(byte);
  return true;
}

void StreamLine::TransmitAlone(uint8_t byte) {
  if (!connected_) return;
  if (!charset_.Passes()) {
    // Held input the charset lets go reaches the UART at the next update, not
    // inside this UART access.
    charset_.Out(byte, {translated_, input_});
    SendData(translated_);
    return;
  }
  const char c = static_cast<char>(byte);
  // Telnet changes nothing but IAC on the way out (it is doubled); every other
  // byte goes straight to the output.
  if (telnet_ && byte == 255) {
    telnet_send(telnet_, &c, 1);
  } else {
    WriteRaw(&c, 1);
  }
}

void StreamLine::FlushOutput() {
  lastFlushMicros_ = lastNowMicros_;
  size_t done = 0;
  bool stalled = false;
  std::chrono::steady_clock::time_point stallStart;
  while (connected_ && done < output_.size()) {
    const char* p = output_.data() + done;
    size_t n = output_.size() - done;
    ssize_t w;
    if (isSocket_) {
      w = send(writeFd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      // A pipe whose reader went, or a tty that hung up, shows at poll(); a
      // write there would raise SIGPIPE or fail with EIO.
      pollfd pfd{writeFd_, POLLOUT, 0};
      int r = poll(&pfd, 1, 0);
      if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        Hangup();
        break;
      }
      w = r > 0 ? WriteWithoutBlocking(writeFd_, p, n) : (errno = EAGAIN, -1);
    }
    if (w > 0) {
      done += static_cast<size_t>(w);
      stalled = false;
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // The BBS is ending the door: no waiting for a caller who takes nothing
      // (the rest stays queued, in order).
      if (StopSignalPending()) break;
      // The limit runs on the host's clock from the first write that made no
      // progress; a write that moves anything starts it again.
      const auto now = std::chrono::steady_clock::now();
      if (!stalled) {
        stalled = true;
        stallStart = now;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(writeStallLimit_ - (now - stallStart));
      if (left.count() > 0) {
        pollfd pfd{writeFd_, POLLOUT, 0};
        poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
        continue;
      }
      // A caller who took nothing for the whole limit has gone, typing and all.
      readOpen_ = false;
    }
    // EPIPE or a reset: the connection is gone, but what the caller sent before
    // is still to be read.
    Hangup();
  }
  output_.erase_front(done);
  if (!connected_) output_.clear();
  OpenJoinIfAllowed();
}

int StreamLine::PollFd() const {
  // Hold off reading while the UART has not taken what came already. A failed
  // write ends nothing here: what the caller sent is read to its end.
  return readOpen_ && input_.size() < kInputHold ? readFd_ : -1;
}

void StreamLine::OnPoll(short revents) {
  if (!readOpen_) {
    ApplyDrop();
    return;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[4096];
    ssize_t n = isSocket_ ? recv(readFd_, buf, sizeof buf, MSG_DONTWAIT) : read(readFd_, buf, sizeof buf);
    if (n > 0) {
      // Bytes that find the line's queue empty, as a key typed after the last
      // echo does, may go into the UART at once.
      freshInput_ = freshInput_ || input_.empty();
      if (telnet_) {
        TelnetReceive(buf, static_cast<size_t>(n));
      } else {
        Received(buf, static_cast<size_t>(n));
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      readOpen_ = false;
      Hangup();
    }
  } else if (revents & POLLNVAL) {
    readOpen_ = false;
    Hangup();
  }
  FeedUart();
  ApplyDrop();
}

void StreamLine::LoseCarrier() {
  // Bounded: what is there now, as far as the hold takes it.
  while (readOpen_ && input_.size() < kInputHold) {
    pollfd pfd{readFd_, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) break;
    OnPoll(pfd.revents);
  }
  readOpen_ = false;
  Hangup();
}

void StreamLine::FeedUart() {
  if (!uart_ || input_.empty()) return;
  bool fed = false;
  // One byte a character time at the programmed rate, as a modem hands them
  // over, and only into room: the rest waits here, in the kernel and in TCP, so
  // a door that takes them more slowly than they came never overflows its
  // receive buffer. A late look catches up a few character times, no more.
  // Bytes that found the queue empty go in at once while the receiver is below
  // its trigger level (an empty RBR, a FIFO short of it): a key typed after the
  // last echo reaches the driver as soon as it can take it, and a burst still
  // follows at the line's pace.
  const uint64_t charMicros = uart_->CharacterMicros();
  const uint64_t catchUp = kInputCatchUpCharacters * charMicros;
  while (!input_.empty() && uart_->HasReceiveRoom()) {
    const bool atOnce = freshInput_ && uart_->ReceiveBelowTrigger();
    if (!atOnce && lastNowMicros_ < nextFeedMicros_) break;
    uart_->ReceiveByte(input_.front());
    input_.pop_front();
    fed = true;
    lastFedMicros_ = lastNowMicros_;
    nextFeedMicros_ = atOnce ? std::max(nextFeedMicros_, lastNowMicros_ + charMicros)
                             : std::max(nextFeedMicros_ + charMicros,
                                        lastNowMicros_ > catchUp ? lastNowMicros_ - catchUp : 0);
  }
  // The first byte in ends the fresh start; bytes still waiting for room keep it.
  if (fed || input_.empty()) freshInput_ = false;
  // A byte from before the hang-up that goes in late keeps the carrier for its
  // own delay, and a door still taking them has the grace from now on.
  if (fed && dropPending_ && carrierHoldUntil_ != UINT64_MAX) {
    carrierHoldUntil_ = std::max(carrierHoldUntil_, lastNowMicros_ + kCarrierLossDelayMicros);
    dropDeadline_ = std::max(dropDeadline_, lastNowMicros_ + kDropGraceMicros);
  }
}

void StreamLine::Update(uint64_t nowMicros) {
  lastNowMicros_ = nowMicros;
  // Most updates, while output streams or the door waits, have nothing to feed,
  // to translate or to drop.
  if (!OnlyOutput()) [[unlikely]] UpdateInput(nowMicros);
  if (!output_.empty() && nowMicros - firstPendingMicros_ >= kOutputHoldMicros) FlushOutput();
}

void StreamLine::UpdateInput(uint64_t nowMicros) {
  if (dropPending_ && dropDeadline_ == UINT64_MAX) {
    dropDeadline_ = nowMicros + kDropGraceMicros;
    // The hold counts from the caller's last byte: a caller who said nothing
    // for longer than the delay has the carrier fall at once.
    carrierHoldUntil_ = lastFedMicros_ == kNeverFed ? 0 : lastFedMicros_ + kCarrierLossDelayMicros;
  }
  if (dropPending_ && nowMicros >= dropDeadline_) {
    input_.clear();  // a door that takes nothing for the grace has it no more
    readOpen_ = false;
  }
  if (!charset_.Passes()) {
    charset_.Update(nowMicros, {translated_, input_});
    SendData(translated_);
    OpenJoinIfAllowed();  // the charset may pass bytes from now on
  }
  FeedUart();
  ApplyDrop();
}

uint64_t StreamLine::NextEventMicros() const {
  // A charset that passes bytes as they are holds nothing that could fall due.
  if (OnlyOutput()) [[likely]] return UINT64_MAX;
  // Caller bytes the UART can take: the idle wait must not sleep past the next.
  const uint64_t charsetNext = charset_.NextEventMicros();
  if (uart_ && !input_.empty() && uart_->HasReceiveRoom()) {
    if (freshInput_ && uart_->ReceiveBelowTrigger()) return lastNowMicros_;  // it may go in now
    return std::min(nextFeedMicros_, charsetNext);
  }
  if (dropPending_) {
    if (dropDeadline_ == UINT64_MAX) return 0;  // the next update starts the delays
    if (!readOpen_ && input_.empty() && uart_ && uart_->ReceiveWaiting() == 0) {
      return std::min({carrierHoldUntil_, dropDeadline_, charsetNext});
    }
    return std::min(dropDeadline_, charsetNext);
  }
  return charsetNext;
}

void StreamLine::Hangup() {
  if (!connected_) return;
  connected_ = false;
  // DCD falls at an update, not inside a UART access, and only after the bytes
  // that came before the hang-up, as a modem's carrier drops after them.
  dropPending_ = true;
  output_.clear();
}

void StreamLine::ApplyDrop() {
  if (!dropPending_ || !uart_ || dropDeadline_ == UINT64_MAX) return;
  // The UART being empty is not enough: the driver may hold the bytes in its
  // receive buffer, and the door tests the carrier before it reads them.
  const bool allTaken = !readOpen_ && input_.empty() && uart_->ReceiveWaiting() == 0;
  if ((allTaken && lastNowMicros_ >= carrierHoldUntil_) || lastNowMicros_ >= dropDeadline_) {
    dropPending_ = false;
    uart_->SetDcd(false);
  }
}

}  // namespace host
