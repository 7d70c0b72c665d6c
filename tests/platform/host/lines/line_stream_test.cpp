// A caller on a connected socket behind a UART: bytes both ways, telnet spoken
// on the line and never seen by the UART, carrier as the connection.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/base/signals.h"
#include "platform/host/lines/stream_line.h"
#include "platform/pc/uart_model.h"
#include "platform/hw/uart_registers.h"

namespace host {
namespace {

using platform::UartModel;
using platform::UartVariant;
namespace reg = uart::reg;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

const std::string kNop = Bytes({255, 241});
const std::string kWillBinary = Bytes({255, 251, 0});
const std::string kNaws = Bytes({255, 250, 31, 0, 80, 0, 24, 255, 240});  // 80 x 24

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    ASSERT_GT(n, 0) << std::strerror(errno);
    done += static_cast<size_t>(n);
  }
}

// What the peer can read now, after waiting at most `waitMs` for the first byte.
std::string ReadAvailable(int fd, int waitMs = 1000) {
  std::string got;
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, waitMs) <= 0) return got;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Reads until `want` bytes have come, or a generous time has passed.
std::string ReadExactly(int fd, size_t want) {
  std::string got;
  for (int i = 0; i < 200 && got.size() < want; ++i) got += ReadAvailable(fd, 50);
  return got;
}

// A UART with a StreamLine on its line side and the caller's end of the connection.
struct StreamFixture {
  StreamFixture(int lineFd, int peerFd, bool telnet, bool owns = true,
                UartVariant variant = UartVariant::k16550A, Charset charset = Charset::Cp437)
      : uart(variant), peer(peerFd) {
    line = std::make_unique<StreamLine>(lineFd, lineFd, telnet, owns, StreamLine::kWriteStallLimit,
                                        charset);
    uart.SetLineSide(line.get());
    line->Attach(&uart);
  }
  ~StreamFixture() {
    line.reset();
    if (peer >= 0) close(peer);
  }

  // The emulated time of the fixture's updates. The caller's bytes come in one
  // character time apart, so each look for the next moves it on by one.
  uint64_t now = 0;
  void Step() {
    now += uart.CharacterMicros();
    line->Update(now);
  }

  // One look at the line's descriptor, as the idle wait would take it.
  bool Pump(int waitMs = 1000) {
    const int fd = line->PollFd();
    if (fd < 0) {
      line->Update(now);
      return false;
    }
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, waitMs) <= 0) return false;
    line->OnPoll(pfd.revents);
    return true;
  }

  // Everything the UART holds, read as the driver would, with line updates between.
  std::string DrainUart() {
    std::string got;
    for (int spins = 0; spins < 100000; ++spins) {
      Step();
      if (!(uart.Read(reg::kLsr) & uart::lsr::kDataReady)) break;
      got.push_back(static_cast<char>(uart.Read(reg::kRbr)));
    }
    return got;
  }

  // Sends `data` from the caller and collects what reaches the UART.
  std::string Deliver(const std::string& data) {
    WriteAll(peer, data);
    std::string got;
    // A socket pair hands the bytes over at once: one look finds them all.
    if (!data.empty() && Pump(1000)) {
      got += DrainUart();
      while (Pump(0)) got += DrainUart();
    }
    return got + DrainUart();
  }

  void TransmitText(const std::string& s) {
    for (char c : s) uart.Write(reg::kThr, static_cast<uint8_t>(c));
  }

  UartModel uart;
  int peer;
  std::unique_ptr<StreamLine> line;
};

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  int fds[2] = {-1, -1};
};

// A connected loopback TCP pair: [0] the door's end, [1] the caller's.
struct TcpPair {
  TcpPair() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    fds[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fds[1], reinterpret_cast<sockaddr*>(&addr), len), 0);
    fds[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
  }
  int fds[2] = {-1, -1};
};

const std::string kOffers = Bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0});

// --- Raw bytes ----------------------------------------------------------------

TEST(StreamLineTest, RawBytesReachTheUartInOrderNoFasterThanTheLineRateAndTheRoom) {
  struct Row {
    const char* name;
    UartVariant variant;
    bool fifo;
    size_t room;
  };
  const Row rows[] = {
      {"16550A without FIFO", UartVariant::k16550A, false, 1},
      {"16550A with FIFO", UartVariant::k16550A, true, 16},
      {"16550, whose FIFO does not work", UartVariant::k16550, true, 1},
      {"8250B", UartVariant::k8250B, false, 1},
  };
  // Every byte but LF, which a raw line takes as Enter (see the line ends below).
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>(i * 7 % 256 == 10 ? 11 : i * 7 % 256));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false, /*owns=*/true, r.variant);
    if (r.fifo) f.uart.Write(reg::kFcr, uart::fcr::kEnable | uart::fcr::kTrigger14);
    WriteAll(f.peer, sent);
    std::string got;
    size_t most = 0;
    for (int i = 0; i < 100000 && got.size() < sent.size(); ++i) {
      f.Pump(got.empty() ? 1000 : 0);
      f.Step();
      most = std::max(most, f.uart.ReceiveWaiting());
      const uint8_t lsr = f.uart.Read(reg::kLsr);
      ASSERT_EQ(lsr & uart::lsr::kOverrun, 0) << "after " << got.size() << " bytes";
      // Take part of what waits, so the line must refill a part-full UART.
      for (int n = 0; n < 3 && (f.uart.Read(reg::kLsr) & uart::lsr::kDataReady); ++n)
        got.push_back(static_cast<char>(f.uart.Read(reg::kRbr)));
    }
    EXPECT_EQ(got, sent);
    EXPECT_GE(most, 1u);
    EXPECT_LE(most, r.room);
  }
}

TEST(StreamLineTest, TransmittedBytesReachThePeerUnchangedOnARawLine) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  const std::string text = Bytes({'h', 'i', 255, 0, 13, 10, 255, 255});
  f.TransmitText(text);
  f.line->BeforeWait();
  EXPECT_EQ(ReadAvailable(f.peer), text) << "no offers and no doubling without telnet";
}

// While the UART sends break the line is held at space: bytes written then
// never reach the caller, even in the middle of a burst the line has queued.
TEST(StreamLineTest, BytesWrittenDuringBreakNeverReachTheCaller) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  f.uart.Write(reg::kLcr, 0x03);
  f.TransmitText("ab");
  f.uart.Write(reg::kLcr, 0x03 | uart::lcr::kBreak);
  f.TransmitText("xyz");
  f.uart.Write(reg::kLcr, 0x03);
  f.TransmitText("cd");
  f.line->BeforeWait();
  EXPECT_EQ(ReadAvailable(f.peer), "abcd");
}

TEST(StreamLineTest, OutputLeavesBeforeEveryIdleWaitAndAtTheBatchSize) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  f.TransmitText("A");
  f.line->BeforeWait();
  EXPECT_EQ(ReadAvailable(f.peer), "A") << "a single echoed key leaves at the next wait";

  // A long burst without any wait: the first batch is already on its way.
  const std::string burst(StreamLine::kOutputBatch, 'x');
  f.TransmitText(burst);
  EXPECT_EQ(ReadExactly(f.peer, burst.size()).size(), burst.size());
}

// --- Output in batches -----------------------------------------------------------

// What the caller must see for the door's bytes: telnet doubles an IAC, a UTF-8
// caller gets each byte's glyph (and never an IAC: no glyph has a 255 in it).
std::string OnTheLine(const std::string& sent, bool telnet, Charset charset) {
  std::string out;
  for (char c : sent) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (charset == Charset::Utf8) {
      AppendCallerGlyph(b, out);
    } else {
      out.push_back(c);
      if (telnet && b == 255) out.push_back(c);
    }
  }
  return out;
}

// Bytes joining a burst, bytes that take the slow way (IAC, glyphs, the byte
// that fills a batch, the first of a burst) and writes at the batch size, at the
// hold and before the idle wait, mixed: the caller gets exactly what the same
// bytes sent one at a time would give.
TEST(StreamLineTest, BytesOnTheLineAreTheSameWhereverTheBatchesBreak) {
  struct Row {
    const char* name;
    bool telnet;
    Charset charset;
  };
  const Row rows[] = {
      {"raw CP437", false, Charset::Cp437},
      {"telnet CP437", true, Charset::Cp437},
      {"raw UTF-8", false, Charset::Utf8},
      {"telnet UTF-8", true, Charset::Utf8},
  };
  // Text with runs of IAC (one, two, a whole run across the batch boundary),
  // high bytes and 127 among plain ones.
  const size_t batch = StreamLine::kOutputBatch;
  std::string sent;
  for (size_t i = 0; sent.size() < 3 * batch + 17; ++i) {
    if (i % 97 == 0) sent += Bytes({255});
    if (i % 211 == 0) sent += Bytes({255, 255, 255});
    if (i % 53 == 0) sent += Bytes({0x7F, 0xB0, 0xDB, 0x80});
    sent.push_back(static_cast<char>('a' + i % 26));
  }
  sent.insert(batch - 3, std::string(8, '\xff'));
  sent.insert(2 * batch - 1, Bytes({0xFF}));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], r.telnet, true, UartVariant::k16550A, r.charset);
    if (r.telnet) {
      ASSERT_EQ(ReadExactly(f.peer, kOffers.size()), kOffers);
    }
    // A reader on the caller's side, so no write ever waits for room.
    std::string got;
    const std::string want = OnTheLine(sent, r.telnet, r.charset);
    std::thread caller([&] {
      for (int idle = 0; idle < 200 && got.size() < want.size();) {
        const std::string more = ReadAvailable(f.peer, 5);
        idle = more.empty() ? idle + 1 : 0;
        got += more;
      }
    });
    for (size_t i = 0; i < sent.size(); ++i) {
      f.uart.Write(reg::kThr, static_cast<uint8_t>(sent[i]));
      // Emulated time moves on now and then: holds run out, quiet spells pass.
      if (i % 701 == 0) {
        f.now += 150;
        f.line->Update(f.now);
      }
      if (i % 4999 == 0) f.line->BeforeWait();
    }
    f.line->BeforeWait();
    caller.join();
    EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " bytes, first difference at "
                             << (std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
                                 got.begin());
  }
}

// Each send on a packet socket is one packet the caller reads on its own.
std::vector<size_t> Writes(int fd) {
  std::vector<size_t> sizes;
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return sizes;
    sizes.push_back(static_cast<size_t>(n));
  }
}

TEST(StreamLineTest, AStreamOfOutputIsWrittenInWholeBatches) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  StreamFixture f(fds[0], fds[1], /*telnet=*/false);
  const size_t batch = StreamLine::kOutputBatch;
  // A door too busy to idle: one write for each full batch, the rest held.
  f.TransmitText(std::string(3 * batch + 5, 'x'));
  EXPECT_EQ(Writes(f.peer), (std::vector<size_t>{batch, batch, batch}));
  f.line->BeforeWait();
  EXPECT_EQ(Writes(f.peer), std::vector<size_t>{5}) << "the rest before the idle wait";

  // After a quiet spell the first byte (an echo) leaves at once; what follows
  // it waits for the hold, to its microsecond.
  f.now += StreamLine::kQuietSpellMicros;
  f.line->Update(f.now);
  f.TransmitText("abcd");
  EXPECT_EQ(Writes(f.peer), std::vector<size_t>{1});
  f.line->Update(f.now + StreamLine::kOutputHoldMicros - 1);
  EXPECT_TRUE(Writes(f.peer).empty());
  f.line->Update(f.now + StreamLine::kOutputHoldMicros);
  EXPECT_EQ(Writes(f.peer), std::vector<size_t>{3});
  // Within a quiet spell of the last write, even a first byte waits its turn.
  f.now += StreamLine::kOutputHoldMicros + StreamLine::kQuietSpellMicros - 1;
  f.line->Update(f.now);
  f.TransmitText("e");
  EXPECT_TRUE(Writes(f.peer).empty());
  f.line->BeforeWait();
  EXPECT_EQ(Writes(f.peer), std::vector<size_t>{1});
}

// A key typed after the last echo finds the line's queue empty and goes into
// the UART as soon as the receiver is below its trigger level, even within a
// character time of the byte before; the rest of a burst follows at the line's
// pace, so a door that reads slowly still never loses any of it.
TEST(StreamLineTest, AKeyAfterAnEchoGoesInAtOnceABurstAtTheLinesPace) {
  struct Row {
    const char* name;
    UartVariant variant;
    uint8_t fcr;  // 0: no FIFO
    size_t atOnce;  // bytes of a burst that go in at once
  };
  const Row rows[] = {
      {"8250B", UartVariant::k8250B, 0, 1},
      {"16550A, FIFO off", UartVariant::k16550A, 0, 1},
      {"16550A, trigger 4", UartVariant::k16550A, uart::fcr::kEnable | uart::fcr::kTrigger4, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false, /*owns=*/true, r.variant);
    if (r.fcr != 0) f.uart.Write(reg::kFcr, r.fcr);
    const uint64_t charMicros = f.uart.CharacterMicros();
    f.now = 1'000'000;
    f.line->Update(f.now);
    std::string got;
    const auto readAll = [&] {
      while (f.uart.Read(reg::kLsr) & uart::lsr::kDataReady) got.push_back(static_cast<char>(f.uart.Read(reg::kRbr)));
    };
    for (const char* key : {"a", "b"}) {
      WriteAll(f.peer, key);
      ASSERT_TRUE(f.Pump(1000));
      EXPECT_EQ(f.uart.ReceiveWaiting(), 1u) << key << " went in at once";
      readAll();
      f.now += charMicros / 8;  // the echo came back: the next key follows
      f.line->Update(f.now);
    }
    WriteAll(f.peer, "0123456789");
    ASSERT_TRUE(f.Pump(1000));
    EXPECT_EQ(f.uart.ReceiveWaiting(), r.atOnce);
    readAll();
    f.line->Update(f.now);
    EXPECT_EQ(f.uart.ReceiveWaiting(), 0u) << "the rest waits for the line's pace";
    EXPECT_GE(f.line->NextEventMicros(), f.now + charMicros / 2);
    for (int i = 0; i < 100 && got.size() < 12; ++i) {
      f.now += charMicros;
      f.line->Update(f.now);
      EXPECT_LE(f.uart.ReceiveWaiting(), 1u) << "one a character time";
      readAll();
    }
    EXPECT_EQ(got, "ab0123456789");
    EXPECT_EQ(f.uart.Read(reg::kLsr) & uart::lsr::kOverrun, 0);
  }
}

TEST(StreamLineTest, AFullUartHoldsInputBackAndNothingIsLost) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  std::string sent;
  for (size_t i = 0; i < StreamLine::kInputHold * 3; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  // The caller sends more than the hold while nobody reads the UART.
  std::string pending = sent;
  int looks = 0;
  while (f.line->PollFd() >= 0 && looks++ < 1000) {
    if (!pending.empty()) {
      const ssize_t n = send(f.peer, pending.data(), pending.size(), MSG_DONTWAIT);
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
    }
    f.Pump(100);
  }
  EXPECT_EQ(f.line->PollFd(), -1) << "reading stops once the hold is full";
  EXPECT_EQ(f.line->NextEventMicros(), UINT64_MAX) << "a full UART is no reason to wake";
  EXPECT_EQ(f.uart.ReceiveWaiting(), 1u);
  EXPECT_EQ(f.uart.Read(reg::kLsr) & uart::lsr::kOverrun, 0);

  // Reading the UART makes room: the line wants to run again one character
  // time after the last byte went in.
  std::string got(1, static_cast<char>(f.uart.Read(reg::kRbr)));
  EXPECT_EQ(f.line->NextEventMicros(), f.uart.CharacterMicros());
  for (int i = 0; i < 1000000 && got.size() < sent.size(); ++i) {
    if (!pending.empty()) {
      const ssize_t n = send(f.peer, pending.data(), pending.size(), MSG_DONTWAIT);
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
    }
    f.Pump(0);
    got += f.DrainUart();
  }
  EXPECT_EQ(got, sent);
}

// --- Telnet --------------------------------------------------------------------

TEST(StreamLineTest, TelnetOffersEchoGoAheadAndBinaryAtStart) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
  EXPECT_EQ(ReadExactly(f.peer, kOffers.size()), kOffers);
}

TEST(StreamLineTest, TelnetCommandsSplitAnywhereNeverReachTheUart) {
  struct Row {
    const char* name;
    std::string command;
  };
  const Row rows[] = {
      {"NOP", kNop},
      {"DO ECHO", Bytes({255, 253, 1})},
      {"DONT SGA", Bytes({255, 254, 3})},
      {"WILL NAWS", Bytes({255, 251, 31})},
      {"WONT ECHO", Bytes({255, 252, 1})},
      {"window size", kNaws},
      {"window size with a doubled 255", Bytes({255, 250, 31, 0, 255, 255, 0, 24, 255, 240})},
      {"terminal type", Bytes({255, 250, 24, 0, 'A', 'N', 'S', 'I', 255, 240})},
      {"two commands", kNop + Bytes({255, 253, 3})},
  };
  for (const Row& r : rows) {
    const std::string stream = "A" + r.command + "B";
    for (size_t split = 0; split <= stream.size(); ++split) {
      SCOPED_TRACE(std::string(r.name) + ", split after byte " + std::to_string(split));
      SocketPair sp;
      StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
      std::string got = f.Deliver(stream.substr(0, split));
      got += f.Deliver(stream.substr(split));
      EXPECT_EQ(got, "AB");
    }
  }
}

TEST(StreamLineTest, ADoubled255FromTheCallerArrivesAsOneByte) {
  const std::string stream = Bytes({'x', 255, 255, 'y'});
  for (size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
    std::string got = f.Deliver(stream.substr(0, split));
    got += f.Deliver(stream.substr(split));
    EXPECT_EQ(got, Bytes({'x', 255, 'y'}));
  }
}

TEST(StreamLineTest, ATransmitted255IsDoubledOnTelnet) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
  ASSERT_EQ(ReadExactly(f.peer, kOffers.size()), kOffers);
  f.TransmitText(Bytes({'a', 255, 'b'}));
  f.line->BeforeWait();
  EXPECT_EQ(ReadAvailable(f.peer), Bytes({'a', 255, 255, 'b'}));
}

// --- The caller's character set -------------------------------------------------

const std::string kQuestion = CallerCharset::kQuestion;

// Telnet is spoken around the translation: commands are taken out first (even in
// the middle of a character), a 255 from the door is a glyph and never an IAC.
TEST(StreamLineTest, Utf8OnATelnetLineTranslatesTheDataNotTheProtocol) {
  const std::string stream = "Gr\xc3" + kNop + "\xbc" + kWillBinary + "\xc3\x9f" + kNaws + "e" +
                             Bytes({255, 255}) + "!";
  for (size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true, true, UartVariant::k16550A, Charset::Utf8);
    if (split == 0) {
      ASSERT_EQ(ReadExactly(f.peer, kOffers.size()), kOffers) << "the offers as ever, nothing else";
      f.TransmitText(Bytes({0xB0, 0xFF, 0xDB, 'x'}));
      f.line->BeforeWait();
      EXPECT_EQ(ReadAvailable(f.peer), "\u2591\u00a0\u2588x");
    }
    std::string got = f.Deliver(stream.substr(0, split));
    got += f.Deliver(stream.substr(split));
    EXPECT_EQ(got, "Gr\x81\xe1" "e!") << "a lone 255 is no UTF-8 and is dropped";
  }
}

TEST(StreamLineTest, Utf8AutoAsksFirstAndHoldsBothWaysUntilTheAnswers) {
  struct Row {
    const char* name;
    bool telnet;
    std::string answers;  // what the caller's terminal sends back
    bool utf8;
  };
  const Row rows[] = {
      {"a UTF-8 terminal", false, "\x1b[3;7R\x1b[3;8R", true},
      {"a UTF-8 terminal over telnet", true, "\x1b[3;7R\x1b[3;8R", true},
      {"a CP437 terminal", true, "\x1b[3;7R\x1b[3;9R", false},
      {"a terminal that does not answer", false, "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], r.telnet, true, UartVariant::k16550A, Charset::Auto);
    const std::string opening = (r.telnet ? kOffers : "") + kQuestion;
    EXPECT_EQ(ReadExactly(f.peer, opening.size()), opening) << "the question comes first";
    f.line->Update(f.now);  // the wait starts
    f.TransmitText("\xb0!");
    f.line->BeforeWait();
    EXPECT_EQ(ReadAvailable(f.peer, 50), "") << "nothing more before the answer";
    std::string got = f.Deliver("\xc3\xbc");  // a key typed meanwhile
    EXPECT_EQ(got, "");
    got += f.Deliver(r.answers);
    if (r.answers.empty()) {
      f.now = CallerCharset::kAnswerWaitMicros;
      f.line->Update(f.now);
      got += f.DrainUart();
    }
    f.line->BeforeWait();
    EXPECT_EQ(ReadAvailable(f.peer), r.utf8 ? "\u2591!" : "\xb0!");
    EXPECT_EQ(got, r.utf8 ? "\x81" : "\xc3\xbc") << "the key, kept and read as the terminal meant it";
  }
}

TEST(StreamLineTest, LineEndsFromATextModeClientArriveAsCrAlone) {
  struct Row {
    const char* name;
    bool telnet;
    bool binary;  // the caller sent WILL BINARY first
    std::string sent;
    std::string arrives;
  };
  const Row rows[] = {
      {"CR NUL", true, false, Bytes({'a', 13, 0, 'b'}), Bytes({'a', 13, 'b'})},
      {"CR LF", true, false, Bytes({'a', 13, 10, 'b'}), Bytes({'a', 13, 'b'})},
      {"CR alone", true, false, Bytes({'a', 13, 'b'}), Bytes({'a', 13, 'b'})},
      {"LF alone is Enter", true, false, Bytes({'a', 10, 'b'}), Bytes({'a', 13, 'b'})},
      {"LF LF is two", true, false, Bytes({10, 10}), Bytes({13, 13})},
      {"NUL alone stays", true, false, Bytes({'a', 0, 'b'}), Bytes({'a', 0, 'b'})},
      {"CR CR LF", true, false, Bytes({13, 13, 10}), Bytes({13, 13})},
      {"CR NUL NUL keeps the second", true, false, Bytes({13, 0, 0}), Bytes({13, 0})},
      {"binary: CR LF kept", true, true, Bytes({'a', 13, 10, 'b'}), Bytes({'a', 13, 10, 'b'})},
      {"binary: CR NUL kept", true, true, Bytes({'a', 13, 0, 'b'}), Bytes({'a', 13, 0, 'b'})},
      {"binary: LF kept", true, true, Bytes({'a', 10, 'b'}), Bytes({'a', 10, 'b'})},
      // netcat: in a raw terminal CR, in a cooked one LF, or CR LF with -C.
      {"raw: LF alone is Enter", false, false, Bytes({'h', 'i', 10, 10}), Bytes({'h', 'i', 13, 13})},
      {"raw: CR LF is one", false, false, Bytes({'h', 'i', 13, 10, 'x'}), Bytes({'h', 'i', 13, 'x'})},
      {"raw: CR NUL is data", false, false, Bytes({13, 0}), Bytes({13, 0})},
  };
  for (const Row& r : rows) {
    for (size_t split = 0; split <= r.sent.size(); ++split) {
      SCOPED_TRACE(std::string(r.name) + ", split after byte " + std::to_string(split));
      SocketPair sp;
      StreamFixture f(sp.fds[0], sp.fds[1], r.telnet);
      if (r.binary) {
        EXPECT_EQ(f.Deliver(kWillBinary), "");
        EXPECT_TRUE(f.line->RemoteBinary());
      }
      std::string got = f.Deliver(r.sent.substr(0, split));
      got += f.Deliver(r.sent.substr(split));
      EXPECT_EQ(got, r.arrives);
    }
  }
}

TEST(StreamLineTest, TelnetGarbageAndAnEndlessSubnegotiationAreSurvived) {
  // Bytes full of IACs in every state, then a subnegotiation far longer than
  // any buffer: the line keeps working and what follows gets through.
  std::string garbage;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    const int r = static_cast<int>((x >> 16) % 8);
    garbage.push_back(static_cast<char>(r < 3 ? 255 : r < 5 ? 240 + (x >> 8) % 16 : (x >> 8) & 0xFF));
  }
  garbage += Bytes({255, 250, 24}) + std::string(40000, 'q');
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
  std::string pending = garbage + Bytes({255, 240, 255, 240, 255, 240}) + "ok";
  std::string got;
  for (int i = 0; i < 100000 && !pending.empty(); ++i) {
    const ssize_t n = send(f.peer, pending.data(), pending.size(), MSG_DONTWAIT);
    if (n > 0) pending.erase(0, static_cast<size_t>(n));
    ReadAvailable(f.peer, 0);  // the line's answers must not fill the socket
    while (f.Pump(0)) got += f.DrainUart();
    got += f.DrainUart();
  }
  for (int i = 0; i < 10; ++i) {
    while (f.Pump(10)) got += f.DrainUart();
    got += f.DrainUart();
  }
  EXPECT_TRUE(f.line->Connected());
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.substr(got.size() - 2), "ok");
}

// Sends `bytes` from the caller however long, taking what reaches the UART and
// reading the line's answers on the way, so that neither side fills up.
std::string SendAll(StreamFixture& f, std::string pending) {
  std::string got;
  for (int i = 0; i < 1000000 && !pending.empty(); ++i) {
    const ssize_t n = send(f.peer, pending.data(), pending.size(), MSG_DONTWAIT);
    if (n > 0) pending.erase(0, static_cast<size_t>(n));
    ReadAvailable(f.peer, 0);
    while (f.Pump(0)) got += f.DrainUart();
    got += f.DrainUart();
  }
  for (int i = 0; i < 5; ++i) {
    while (f.Pump(10)) got += f.DrainUart();
    got += f.DrainUart();
  }
  EXPECT_TRUE(pending.empty()) << "the line stopped taking the caller's bytes";
  return got;
}

TEST(StreamLineTest, ASubnegotiationLongerThanTheBufferIsDroppedWhole) {
  const size_t kBuffer = SubnegotiationGate::kLongest;
  const std::string ttype = Bytes({255, 250, 24, 0});
  const std::string se = Bytes({255, 240});
  std::string doubled;  // content of doubled IACs: each counts as one byte
  for (size_t i = 0; i < kBuffer / 2 + 1; ++i) doubled += Bytes({'d', 255, 255});
  struct Row {
    const char* name;
    std::string sent;
    std::string arrives;
  };
  const Row rows[] = {
      {"one byte past the buffer", ttype + std::string(kBuffer + 1, 'Q') + se + "probe\r", "probe\r"},
      {"just fitting the buffer", ttype + std::string(kBuffer - 1, 'Q') + se + "probe\r", "probe\r"},
      {"a megabyte of terminal type", ttype + std::string(1 << 20, 'T') + se + "probe\r", "probe\r"},
      {"a megabyte of NEW-ENVIRON", Bytes({255, 250, 39, 0, 0}) + std::string(1 << 20, 'V') + se + "probe\r",
       "probe\r"},
      {"overlong with doubled IACs", ttype + doubled + se + "probe\r", "probe\r"},
      {"overlong, broken off by a command", ttype + std::string(kBuffer * 2, 'Q') + kNop + "ok", "ok"},
      {"overlong, then a window size", ttype + std::string(kBuffer * 3, 'Q') + se + kNaws + "a" + kNop + "b",
       "ab"},
      {"text before and after", "x" + ttype + std::string(kBuffer + 7, 'Q') + se + "y", "xy"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
    EXPECT_EQ(SendAll(f, r.sent), r.arrives);
    EXPECT_TRUE(f.line->Connected());
  }
}

TEST(StreamLineTest, AnOverlongSubnegotiationSplitAnywhereIsDroppedAllTheSame) {
  const std::string stream = "a" + Bytes({255, 250, 24, 0}) + std::string(SubnegotiationGate::kLongest + 1, 'Q') +
                             Bytes({255, 240}) + "b";
  for (size_t split : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{9000},
                       stream.size() - 3, stream.size() - 2, stream.size() - 1}) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
    std::string got = SendAll(f, stream.substr(0, split));
    got += SendAll(f, stream.substr(split));
    EXPECT_EQ(got, "ab");
  }
}

TEST(SubnegotiationGateTest, HoldsAtMostOneBufferOfAnEndlessSubnegotiation) {
  SubnegotiationGate gate;
  std::string passed;
  auto pass = [](void* out, const char* data, size_t size) { static_cast<std::string*>(out)->append(data, size); };
  const std::string start = Bytes({'k', 255, 250, 39});
  gate.Feed(start.data(), start.size(), pass, &passed);
  size_t most = 0;
  const std::string block(4096, '\xff');  // doubled IACs: the held bytes grow twice as fast
  for (int i = 0; i < 1024; ++i) {
    gate.Feed(block.data(), block.size(), pass, &passed);
    most = std::max(most, gate.Held());
  }
  EXPECT_LE(most, 2 * SubnegotiationGate::kLongest + 4);
  EXPECT_EQ(gate.Held(), 0u) << "dropped, not held";
  EXPECT_EQ(passed, "k");
  const std::string end = Bytes({255, 240, 'z'});
  gate.Feed(end.data(), end.size(), pass, &passed);
  EXPECT_EQ(passed, "kz");
}

TEST(StreamLineTest, WhatFollowsACallersSubnegotiationIsPlainTelnet) {
  // The door never agrees to compression. A caller's IAC SB COMPRESS2 IAC SE is
  // an unknown subnegotiation, and what follows it is plain telnet, however the
  // reads fall (the start in the same read, in one of its own, or ended by a
  // broken IAC inside it).
  const std::string start = Bytes({255, 250, 86, 255, 240});
  const std::string brokenStart = Bytes({255, 250, 86, 255, 241});  // IAC NOP ends it
  struct Row {
    const char* name;
    std::vector<std::string> sends;
    std::string arrives;
  } rows[] = {
      {"start and text in one read", {start + "hello\r"}, "hello\r"},
      {"start alone, then text", {start, "hello\r"}, "hello\r"},
      {"start cut before its SE", {start.substr(0, 4), start.substr(4) + "hi"}, "hi"},
      {"start ended by another command", {brokenStart + "ok" + kNop + "!"}, "ok!"},
      {"twice", {start + "a" + start + "b"}, "ab"},
      // NEW-ENVIRON and ENVIRON broken off: the breaking command is a command,
      // the byte after it data, as after any other subnegotiation.
      {"NEW-ENVIRON broken off", {Bytes({255, 250, 39, 1, 255, 241}) + "xy"}, "xy"},
      {"ENVIRON broken off, split", {Bytes({255, 250, 36, 0, 255}), Bytes({241}) + "z"}, "z"},
      {"NAWS broken off", {Bytes({255, 250, 31, 0, 80, 255, 241}) + "w"}, "w"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
    std::string got;
    for (const std::string& s : r.sends) got += f.Deliver(s);
    EXPECT_EQ(got, r.arrives);
  }
}

// The line ends are the only bytes a raw line changes (the table above).
TEST(StreamLineTest, ARawLineKeepsTelnetBytesAndNuls) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  const std::string sent = kNop + Bytes({13, 0, 255, 255, 0});
  EXPECT_EQ(f.Deliver(sent), sent);
}

TEST(StreamLineTest, AClientThatIgnoresTheOffersStillTalks) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
  // A dumb client: never answers, sends plain text, reads what comes.
  EXPECT_EQ(f.Deliver("hello\r"), "hello\r");
  f.TransmitText("welcome");
  f.line->BeforeWait();
  EXPECT_EQ(ReadExactly(f.peer, kOffers.size() + 7), kOffers + "welcome");
}

TEST(StreamLineTest, TheCallersAnswersToTheOffersAreNotData) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/true);
  ASSERT_EQ(ReadExactly(f.peer, kOffers.size()), kOffers);
  // What a common client answers: DO ECHO, DO SGA, DO BINARY, WILL BINARY.
  const std::string answers = Bytes({255, 253, 1, 255, 253, 3, 255, 253, 0, 255, 251, 0});
  EXPECT_EQ(f.Deliver(answers + "k"), "k");
  EXPECT_TRUE(f.line->RemoteBinary());
  // Agreed options are not offered again.
  f.line->BeforeWait();
  EXPECT_EQ(ReadAvailable(f.peer, 50), "");
}

TEST(StreamLineTest, SocketsRunWithoutNagleDelay) {
  TcpPair tp;
  StreamFixture f(tp.fds[0], tp.fds[1], /*telnet=*/false, /*owns=*/false);
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(getsockopt(tp.fds[0], IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
  f.line.reset();
  close(tp.fds[0]);
}

// --- Carrier -------------------------------------------------------------------

// DCD went low with its change bit, and a modem-status interrupt is raised.
void ExpectCarrierDropped(UartModel& uart) {
  EXPECT_TRUE(uart.InterruptOutput());
  EXPECT_EQ(uart.Read(reg::kIir) & uart::iir::kIdMask, uart::iir::kModemStatus);
  const uint8_t msr = uart.Read(reg::kMsr);
  EXPECT_EQ(msr & uart::msr::kDcd, 0);
  EXPECT_NE(msr & uart::msr::kDcdChanged, 0);
}

// The door waits out the carrier-loss delay after a hang-up, from emulated time
// `from` on (the last byte taken, or the hang-up seen, no later than then): DCD
// is up until its last microsecond and falls at its end.
void WaitOutCarrierLossDelay(StreamLine& line, UartModel& uart, uint64_t from = 0) {
  line.Update(from);
  const uint64_t fall = line.NextEventMicros();
  ASSERT_GT(fall, from) << "the idle wait comes back for the drop";
  ASSERT_LE(fall, from + StreamLine::kCarrierLossDelayMicros);
  line.Update(fall - 1);
  EXPECT_FALSE(uart.InterruptOutput());
  EXPECT_NE(uart.Read(reg::kMsr) & uart::msr::kDcd, 0) << "carrier stays for the delay";
  line.Update(fall);
}

// A caller who sent nothing within the carrier-loss delay: DCD falls at the
// first update after the hang-up is seen.
void ExpectCarrierFallsAtOnce(StreamLine& line, UartModel& uart, uint64_t at = 0) {
  EXPECT_NE(uart.Read(reg::kMsr) & uart::msr::kDcd, 0) << "up until the line's next update";
  line.Update(at);
}

TEST(StreamLineTest, CarrierIsUpWhileConnected) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  const uint8_t msr = f.uart.Read(reg::kMsr);
  EXPECT_EQ(msr & (uart::msr::kDcd | uart::msr::kCts | uart::msr::kDsr),
            uart::msr::kDcd | uart::msr::kCts | uart::msr::kDsr);
  EXPECT_TRUE(f.line->Connected());
}

// However the caller's end goes (closed, or reset on TCP), with nothing unread
// the carrier falls at once and the UART tells of the change.
TEST(StreamLineTest, AHangUpDropsCarrier) {
  const struct {
    const char* how;
    bool tcp;
    bool reset;
  } rows[] = {
      {"end of file on a socket pair", false, false},
      {"end of file on TCP", true, false},
      {"a TCP reset", true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.how);
    std::optional<SocketPair> sp;
    std::optional<TcpPair> tp;
    const int* fds = r.tcp ? tp.emplace().fds : sp.emplace().fds;
    StreamFixture f(fds[0], fds[1], /*telnet=*/false);
    f.uart.Read(reg::kMsr);
    f.uart.Write(reg::kIer, uart::ier::kModemStatus);
    if (r.reset) {
      linger hard{1, 0};  // close with a reset
      ASSERT_EQ(setsockopt(f.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    }
    close(f.peer);
    f.peer = -1;
    for (int i = 0; i < 10 && f.line->Connected(); ++i) f.Pump(100);
    EXPECT_FALSE(f.line->Connected());
    ExpectCarrierFallsAtOnce(*f.line, f.uart, f.now);
    ExpectCarrierDropped(f.uart);
  }
}

TEST(StreamLineTest, WhatTheCallerSentBeforeHangingUpStillArrivesBeforeCarrierFalls) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  f.uart.Read(reg::kMsr);
  const std::string last = "my line for the wall\r";
  WriteAll(f.peer, last);
  close(f.peer);
  f.peer = -1;
  // The line reads the bytes and the end of file while nobody empties the UART.
  for (int i = 0; i < 10 && f.line->Connected(); ++i) f.Pump(100);
  EXPECT_FALSE(f.line->Connected());
  f.line->Update(0);
  EXPECT_NE(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0)
      << "carrier stays until the bytes that came before the hang-up are in";
  std::string got;
  for (int i = 0; i < 1000 && got.size() < last.size(); ++i) got += f.DrainUart();
  EXPECT_EQ(got, last);
  WaitOutCarrierLossDelay(*f.line, f.uart, f.now);
  const uint8_t msr = f.uart.Read(reg::kMsr);
  EXPECT_EQ(msr & uart::msr::kDcd, 0);
  EXPECT_NE(msr & uart::msr::kDcdChanged, 0);
}

// The BBS says the caller has gone (SIGHUP) with its end of the line still
// open: what the caller sent and the line has not looked at yet is read then
// and reaches the door before DCD falls; nothing after it, no output either.
TEST(StreamLineTest, ACarrierLostByWordOfTheBbsKeepsWhatCameBefore) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  f.uart.Read(reg::kMsr);
  const std::string last = "typed before the word\r";
  WriteAll(f.peer, last);
  f.line->LoseCarrier();  // before any look at the line
  WriteAll(f.peer, "after");
  EXPECT_FALSE(f.line->Connected());
  EXPECT_LT(f.line->PollFd(), 0) << "nothing more is read";
  f.line->Update(f.now);
  EXPECT_NE(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0) << "up until the bytes are in";
  std::string got;
  for (int i = 0; i < 1000 && got.size() < last.size(); ++i) got += f.DrainUart();
  EXPECT_EQ(got, last);
  f.TransmitText("never sent");
  f.line->FlushOutput();
  WaitOutCarrierLossDelay(*f.line, f.uart, f.now);
  EXPECT_EQ(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0);
  EXPECT_EQ(ReadAvailable(f.peer, 0), "") << "no output after the word";
}

TEST(StreamLineTest, CarrierOutlastsTheLastTypedByteByTheLossDelay) {
  // The driver takes bytes from the UART into its own buffer and the door tests
  // the carrier before it reads them: an empty UART is no sign that the door has
  // the caller's last line, so DCD stays up for the delay after the last byte.
  struct Row {
    const char* name;
    UartVariant variant;
    uint64_t readAt;  // when the door starts to empty the UART after the hang-up
  };
  constexpr uint64_t kDelay = StreamLine::kCarrierLossDelayMicros;
  const Row rows[] = {
      {"FIFO, read at once", UartVariant::k16550A, 0},
      {"FIFO, read late", UartVariant::k16550A, 700'000},
      {"no FIFO, read late", UartVariant::k8250B, 300'000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false, /*owns=*/true, r.variant);
    if (r.variant == UartVariant::k16550A) f.uart.Write(reg::kFcr, uart::fcr::kEnable);
    f.uart.Read(reg::kMsr);
    WriteAll(f.peer, "ok\r");
    close(f.peer);
    f.peer = -1;
    for (int i = 0; i < 10 && f.line->Connected(); ++i) f.Pump(100);
    ASSERT_FALSE(f.line->Connected());
    f.line->Update(0);
    // From `readAt` on the door reads each byte as it comes, one character time apart.
    uint64_t t = r.readAt;
    uint64_t lastIn = 0;
    std::string got;
    for (int i = 0; i < 10; ++i, t += f.uart.CharacterMicros()) {
      const size_t before = f.uart.ReceiveWaiting();
      f.line->Update(t);
      if (f.uart.ReceiveWaiting() > before) lastIn = t;
      while (f.uart.Read(reg::kLsr) & uart::lsr::kDataReady)
        got.push_back(static_cast<char>(f.uart.Read(reg::kRbr)));
    }
    EXPECT_EQ(got, "ok\r");
    EXPECT_GE(lastIn, r.readAt) << "the last byte waited for room";
    const uint64_t fall = f.line->NextEventMicros();
    EXPECT_EQ(fall, lastIn + kDelay);
    f.line->Update(fall - 1);
    EXPECT_NE(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0);
    f.line->Update(fall);
    EXPECT_EQ(f.uart.Read(reg::kMsr) & (uart::msr::kDcd | uart::msr::kDcdChanged), uart::msr::kDcdChanged);
  }
}

// The carrier-loss delay counts from the caller's last byte, not from the
// moment the hang-up is seen: a caller quiet for longer than the delay ends
// the door at once, one who typed just before hanging up keeps the carrier
// for the rest of the delay.
TEST(StreamLineTest, TheCarrierHoldCountsFromTheCallersLastByte) {
  constexpr uint64_t kDelay = StreamLine::kCarrierLossDelayMicros;
  struct Row {
    const char* name;
    uint64_t quietBeforeHangup;
  };
  const Row rows[] = {
      {"quiet for longer than the delay", kDelay + 500'000},
      {"quiet for exactly the delay", kDelay},
      {"typed 0.4 s before", 400'000},
      {"typed just before", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SocketPair sp;
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
    f.uart.Read(reg::kMsr);
    ASSERT_EQ(f.Deliver("hi"), "hi");
    const uint64_t lastByteBy = f.now;  // the bytes went in at or before this
    f.now += r.quietBeforeHangup;
    f.line->Update(f.now);
    close(f.peer);
    f.peer = -1;
    for (int i = 0; i < 10 && f.line->Connected(); ++i) f.Pump(100);
    ASSERT_FALSE(f.line->Connected());
    if (r.quietBeforeHangup >= kDelay) {
      ExpectCarrierFallsAtOnce(*f.line, f.uart, f.now);
    } else {
      f.line->Update(f.now);
      const uint64_t fall = f.line->NextEventMicros();
      EXPECT_GT(fall, f.now);
      EXPECT_LE(fall, lastByteBy + kDelay) << "the delay runs from the last byte";
      EXPECT_GT(fall + 4 * f.uart.CharacterMicros(), lastByteBy + kDelay);
      f.line->Update(fall - 1);
      EXPECT_NE(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0) << "carrier stays for the rest of the delay";
      f.line->Update(fall);
    }
    const uint8_t msr = f.uart.Read(reg::kMsr);
    EXPECT_EQ(msr & (uart::msr::kDcd | uart::msr::kDcdChanged), uart::msr::kDcdChanged);
  }
}

TEST(StreamLineTest, CarrierFallsInTheEndWhenNobodyEmptiesTheUart) {
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  f.uart.Read(reg::kMsr);
  WriteAll(f.peer, "unread");
  close(f.peer);
  f.peer = -1;
  for (int i = 0; i < 10 && f.line->Connected(); ++i) f.Pump(100);
  const uint64_t start = 5'000'000;
  f.line->Update(start);
  EXPECT_NE(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0);
  const uint64_t wake = f.line->NextEventMicros();
  EXPECT_GT(wake, start) << "no busy wait while the UART is full";
  ASSERT_LT(wake, UINT64_MAX) << "the idle wait must come back for the drop";
  f.line->Update(wake);
  EXPECT_EQ(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0);
}

// A caller who sends a line and hangs up at once: the door's first writes meet
// the closed connection (a reset, then EPIPE) before it has read anything. The
// line is still read to its end, in order, and only then does carrier fall.
TEST(StreamLineTest, WhatTheCallerSentIsReadToTheEndWhateverTheWriteSideSays) {
  TcpPair tp;
  StreamFixture f(tp.fds[0], tp.fds[1], /*telnet=*/false);
  f.uart.Read(reg::kMsr);
  const std::string sent = "hello wall\r";
  WriteAll(f.peer, sent);
  close(f.peer);
  f.peer = -1;
  for (int i = 0; i < 100 && f.line->Connected(); ++i) {
    f.TransmitText("title");
    f.line->BeforeWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(f.line->Connected()) << "the writes never failed";
  std::string got;
  for (int i = 0; i < 20 && f.line->PollFd() >= 0; ++i) {  // up to the end of the input
    f.Pump(50);
    got += f.DrainUart();
  }
  EXPECT_EQ(got, sent);
  WaitOutCarrierLossDelay(*f.line, f.uart, f.now);
  EXPECT_EQ(f.uart.Read(reg::kMsr) & uart::msr::kDcd, 0);
}

// Ends the process with 0 when the line dropped carrier after a write to a
// caller who had gone; a SIGPIPE would end it by the signal instead.
[[noreturn]] void WriteToVanishedSocket() {
  signal(SIGPIPE, SIG_DFL);
  SocketPair sp;
  StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false);
  f.uart.Read(reg::kMsr);
  close(f.peer);
  f.peer = -1;
  f.TransmitText("anyone there?");
  f.line->BeforeWait();
  f.TransmitText("more");  // writing after the drop is ignored
  f.line->BeforeWait();
  f.line->Update(0);
  f.line->Update(f.line->NextEventMicros());
  const uint8_t msr = f.uart.Read(reg::kMsr);
  const bool dropped =
      !f.line->Connected() && !(msr & uart::msr::kDcd) && (msr & uart::msr::kDcdChanged);
  std::exit(dropped ? 0 : 1);
}

// The same with the caller on standard input and output, both pipes.
[[noreturn]] void WriteToVanishedPipe() {
  signal(SIGPIPE, SIG_DFL);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::exit(2);
  UartModel uart(UartVariant::k16550A);
  bool dropped = false;
  {
    StreamLine line(in[0], out[1], /*telnet=*/false, /*ownsFds=*/true);
    uart.SetLineSide(&line);
    line.Attach(&uart);
    uart.Read(reg::kMsr);
    close(out[0]);
    uart.Write(reg::kThr, 'x');
    line.BeforeWait();
    line.Update(0);
    line.Update(line.NextEventMicros());
    const uint8_t msr = uart.Read(reg::kMsr);
    dropped = !line.Connected() && !(msr & uart::msr::kDcd) && (msr & uart::msr::kDcdChanged);
  }
  close(in[1]);
  std::exit(dropped ? 0 : 1);
}

TEST(StreamLineTest, WritingToAVanishedCallerDropsCarrierWithoutSigpipe) {
  EXPECT_EXIT(WriteToVanishedSocket(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(WriteToVanishedPipe(), ::testing::ExitedWithCode(0), "");
}

TEST(StreamLineTest, ACallerWhoTakesNoOutputForTheStallLimitHasGone) {
  using namespace std::chrono;
  SocketPair sp;
  int small = 4096;  // the caller's socket fills after a few kilobytes
  ASSERT_EQ(setsockopt(sp.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  constexpr milliseconds kLimit{300};
  UartModel uart(UartVariant::k16550A);
  StreamLine line(sp.fds[0], sp.fds[0], /*telnet=*/false, /*ownsFds=*/true, kLimit);
  uart.SetLineSide(&line);
  line.Attach(&uart);
  uart.Read(reg::kMsr);
  uart.Write(reg::kIer, uart::ier::kModemStatus);
  // The caller never reads: the door goes on sending until the line gives up.
  const auto start = steady_clock::now();
  size_t sent = 0;
  while (line.Connected() && sent < (size_t{64} << 20)) {
    uart.Write(reg::kThr, static_cast<uint8_t>('a' + sent % 26));
    ++sent;
  }
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(line.Connected()) << "still connected after " << sent << " bytes";
  EXPECT_GE(took, kLimit) << "the caller had the whole limit to take something";
  EXPECT_LT(took, seconds(15)) << "the line's own limit, not the default";
  line.BeforeWait();  // nothing left to wait for
  ExpectCarrierFallsAtOnce(line, uart);
  ExpectCarrierDropped(uart);
  // What reached the caller is the start of what was sent, in order.
  std::string got = ReadAvailable(sp.fds[1], 0);
  ASSERT_FALSE(got.empty());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], static_cast<char>('a' + i % 26)) << "at " << i;
  }
  close(sp.fds[1]);
}

// A caller who hangs up, or stops taking output for the stall limit, while a
// batch is being gathered: the line drops, the rest of the batch and all that
// comes after it go nowhere and cost no more waiting, and the caller has an
// in-order start of what was sent.
TEST(StreamLineTest, AHangUpInTheMiddleOfABatchEndsTheOutput) {
  using namespace std::chrono;
  constexpr milliseconds kLimit{200};
  for (const bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "the caller closes" : "the caller stops reading");
    SocketPair sp;
    int small = 4096;
    ASSERT_EQ(setsockopt(sp.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    UartModel uart(UartVariant::k16550A);
    StreamLine line(sp.fds[0], sp.fds[0], /*telnet=*/true, /*ownsFds=*/true, kLimit);
    uart.SetLineSide(&line);
    line.Attach(&uart);
    uart.Read(reg::kMsr);
    uart.Write(reg::kIer, uart::ier::kModemStatus);
    ASSERT_EQ(ReadExactly(sp.fds[1], kOffers.size()), kOffers);
    const auto text = [](size_t i) { return static_cast<uint8_t>(i % 7 == 0 ? 255 : 'a' + i % 26); };
    size_t sent = 0;
    for (; sent < StreamLine::kOutputBatch / 2; ++sent) uart.Write(reg::kThr, text(sent));
    if (closes) close(sp.fds[1]);
    for (; line.Connected() && sent < (size_t{16} << 20); ++sent) uart.Write(reg::kThr, text(sent));
    ASSERT_FALSE(line.Connected()) << "still connected after " << sent << " bytes";
    const auto start = steady_clock::now();
    for (size_t i = 0; i < 3 * StreamLine::kOutputBatch; ++i) uart.Write(reg::kThr, 'z');
    line.BeforeWait();
    EXPECT_LT(steady_clock::now() - start, kLimit) << "nothing more waits for the caller";
    if (line.PollFd() >= 0) line.OnPoll(POLLIN);  // the idle wait's look finds the end
    ExpectCarrierFallsAtOnce(line, uart);
    ExpectCarrierDropped(uart);
    if (closes) continue;
    std::string got = ReadAvailable(sp.fds[1], 0);
    std::string want;
    for (size_t i = 0; want.size() < got.size(); ++i)
      want += OnTheLine(std::string(1, static_cast<char>(text(i))), true, Charset::Cp437);
    want.resize(got.size());
    EXPECT_TRUE(got == want) << "what reached the caller is the start of what was sent";
    EXPECT_GT(got.size(), 0u);
    close(sp.fds[1]);
  }
}

TEST(StreamLineTest, ASigtermEndsTheWaitForACallerWhoTakesNothing) {
  using namespace std::chrono;
  SocketPair sp;
  int small = 4096;
  ASSERT_EQ(setsockopt(sp.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  UartModel uart(UartVariant::k16550A);
  StreamLine line(sp.fds[0], sp.fds[0], /*telnet=*/false, /*ownsFds=*/true);  // the 30-s limit
  uart.SetLineSide(&line);
  line.Attach(&uart);
  ASSERT_TRUE(InstallSignals());
  std::string sent;
  for (int i = 0; i < 200000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  raise(SIGTERM);  // as if the BBS had sent it while the caller's client froze
  const auto start = steady_clock::now();
  for (char c : sent) uart.Write(reg::kThr, static_cast<uint8_t>(c));
  line.BeforeWait();
  const auto took = steady_clock::now() - start;
  RestoreSignals();
  EXPECT_LT(took, seconds(10)) << "the door must be free to end";
  EXPECT_TRUE(line.Connected()) << "a stop is no hang-up";
  // Nothing was lost or reordered on the way: the caller, reading again, gets it all.
  std::string got;
  std::thread caller([&] {
    for (int i = 0; i < 2000 && got.size() < sent.size(); ++i) got += ReadAvailable(sp.fds[1], 10);
  });
  line.BeforeWait();
  caller.join();
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
  close(sp.fds[1]);
}

TEST(StreamLineTest, PipesCarryBothWays) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  UartModel uart(UartVariant::k16550A);
  {
    StreamLine line(in[0], out[1], /*telnet=*/false, /*ownsFds=*/false);
    uart.SetLineSide(&line);
    line.Attach(&uart);
    WriteAll(in[1], "k");
    pollfd pfd{line.PollFd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 1000), 1);
    line.OnPoll(pfd.revents);
    EXPECT_EQ(uart.Read(reg::kRbr), 'k');
    uart.Write(reg::kThr, 'K');
    line.BeforeWait();
    char c = 0;
    ASSERT_EQ(read(out[0], &c, 1), 1);
    EXPECT_EQ(c, 'K');
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

TEST(StreamLineTest, AnInheritedConnectionStaysOpenAndAnOwnedOneCloses) {
  for (bool owns : {false, true}) {
    SCOPED_TRACE(owns ? "owned" : "inherited");
    SocketPair sp;
    {
      StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false, owns);
      f.peer = -1;  // closed below
    }
    errno = 0;
    EXPECT_EQ(fcntl(sp.fds[0], F_GETFD) >= 0, !owns);
    // The caller sees end of file only when the door's end was closed.
    char c;
    const ssize_t n = recv(sp.fds[1], &c, 1, MSG_DONTWAIT);
    if (owns) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, EAGAIN);
      close(sp.fds[0]);
    }
    close(sp.fds[1]);
  }
}

TEST(StreamLineTest, AnOwnedConnectionClosesOnlyAfterTheCallerHasEverything) {
  // The caller typed during the farewell and reads it slowly: a close with
  // unread input resets the connection and throws away what is still queued.
  TcpPair tp;
  int small = 8192;
  ASSERT_EQ(setsockopt(tp.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(setsockopt(tp.fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  std::string farewell;
  for (int i = 0; i < 200000; ++i) farewell.push_back(static_cast<char>('a' + i % 26));
  std::string got;
  int endError = 0;
  std::thread caller([&] {
    WriteAll(tp.fds[1], "typed late");
    char buf[2048];
    for (;;) {
      pollfd pfd{tp.fds[1], POLLIN, 0};
      if (poll(&pfd, 1, 20000) <= 0) break;
      const ssize_t n = recv(tp.fds[1], buf, sizeof buf, 0);
      if (n <= 0) {
        endError = n < 0 ? errno : 0;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  {
    UartModel uart(UartVariant::k16550A);
    StreamLine line(tp.fds[0], tp.fds[0], /*telnet=*/false, /*ownsFds=*/true);
    uart.SetLineSide(&line);
    line.Attach(&uart);
    for (char c : farewell) uart.Write(reg::kThr, static_cast<uint8_t>(c));
  }
  caller.join();
  EXPECT_EQ(endError, 0) << std::strerror(endError);
  EXPECT_EQ(got.size(), farewell.size());
  EXPECT_TRUE(got == farewell);
  close(tp.fds[1]);
}

// The caller closed without reading the door's last bytes: the reset leaves them
// unacknowledged in the send queue for ever. A connection that is gone has
// nobody to wait for, so the line closes at once, not after the stall limit.
TEST(StreamLineTest, AnOwnedConnectionWhoseCallerHasGoneClosesAtOnce) {
  TcpPair tp;
  auto line = std::make_unique<StreamLine>(tp.fds[0], tp.fds[0], /*telnet=*/false, /*ownsFds=*/true);
  UartModel uart(UartVariant::k16550A);
  uart.SetLineSide(line.get());
  line->Attach(&uart);
  WriteAll(tp.fds[1], "bye\r");
  close(tp.fds[1]);
  for (char c : std::string("Goodbye now!\r\n")) uart.Write(reg::kThr, static_cast<uint8_t>(c));
  line->BeforeWait();  // accepted by the kernel; the caller's end answers with a reset
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(line->Connected()) << "the door has not looked at the line since";
  const auto start = std::chrono::steady_clock::now();
  line.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(StreamLineTest, QueuedOutputLeavesWhenTheLineEnds) {
  SocketPair sp;
  {
    StreamFixture f(sp.fds[0], sp.fds[1], /*telnet=*/false, /*owns=*/false);
    f.peer = -1;
    f.TransmitText("goodbye");
  }
  EXPECT_EQ(ReadAvailable(sp.fds[1]), "goodbye");
  close(sp.fds[0]);
  close(sp.fds[1]);
}

}  // namespace
}  // namespace host
