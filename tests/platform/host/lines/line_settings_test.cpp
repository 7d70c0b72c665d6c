// VORLITH_COMn values: what stands behind a COM port, its options, and the
// one-line errors that stop the door before it starts.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/lines/line_settings.h"

namespace host {
namespace {

using Kind = LineSetting::Kind;
using platform::UartVariant;

TEST(LineSettingsTest, EachKindWithItsDefaultsAndOptions) {
  struct Row {
    const char* value;
    Kind kind;
    std::string host;
    int port;
    int fd;
    std::string path;
    bool telnet;
    bool pace;
    UartVariant uart;
  };
  const Row rows[] = {
      // Telnet is on by default for a listening socket only.
      {"tcp-listen:127.0.0.1:2323", Kind::TcpListen, "127.0.0.1", 2323, -1, "", true, false,
       UartVariant::k16550A},
      {"tcp-listen:0.0.0.0:0", Kind::TcpListen, "0.0.0.0", 0, -1, "", true, false,
       UartVariant::k16550A},
      {"tcp-listen:[::1]:23", Kind::TcpListen, "::1", 23, -1, "", true, false, UartVariant::k16550A},
      {"tcp-listen:localhost:65535,raw", Kind::TcpListen, "localhost", 65535, -1, "", false, false,
       UartVariant::k16550A},
      {"fd:3", Kind::Fd, "", 0, 3, "", false, false, UartVariant::k16550A},
      {"fd:0,telnet", Kind::Fd, "", 0, 0, "", true, false, UartVariant::k16550A},
      {"stdio", Kind::Stdio, "", 0, -1, "", false, false, UartVariant::k16550A},
      {"stdio,telnet,pace", Kind::Stdio, "", 0, -1, "", true, true, UartVariant::k16550A},
      {"/dev/ttyS0", Kind::Device, "", 0, -1, "/dev/ttyS0", false, false, UartVariant::k16550A},
      {"/dev/ttyUSB1,pace,uart=16450", Kind::Device, "", 0, -1, "/dev/ttyUSB1", false, true,
       UartVariant::k16450},
      {"fd:5,uart=8250b", Kind::Fd, "", 0, 5, "", false, false, UartVariant::k8250B},
      {"fd:5,uart=16550", Kind::Fd, "", 0, 5, "", false, false, UartVariant::k16550},
      {"fd:5,uart=8250b,uart=16550a", Kind::Fd, "", 0, 5, "", false, false, UartVariant::k16550A},
      // The last of telnet and raw wins.
      {"stdio,telnet,raw", Kind::Stdio, "", 0, -1, "", false, false, UartVariant::k16550A},
      {"tcp-listen:h:1,raw,telnet", Kind::TcpListen, "h", 1, -1, "", true, false,
       UartVariant::k16550A},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    std::string error;
    auto s = ParseLineSetting("VORLITH_COM1", r.value, error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(s->kind, r.kind);
    EXPECT_EQ(s->host, r.host);
    EXPECT_EQ(s->port, r.port);
    EXPECT_EQ(s->fd, r.fd);
    EXPECT_EQ(s->path, r.path);
    EXPECT_EQ(s->telnet, r.telnet);
    EXPECT_EQ(s->pace, r.pace);
    EXPECT_EQ(s->uart, r.uart);
  }
}

TEST(LineSettingsTest, MalformedValuesAreOneLineErrorsNamingTheVariable) {
  const char* const bad[] = {
      "",
      "tcp",
      "tcp-listen:",
      "tcp-listen:2323",          // no host
      "tcp-listen::2323",         // empty host
      "tcp-listen:host:",         // no port
      "tcp-listen:host:65536",    // past the last port
      "tcp-listen:host:-1",
      "tcp-listen:host:23x",
      "tcp-listen:host:99999999999999999999",
      "fd:",
      "fd:-1",
      "fd:x",
      "fd:3 ",
      "fd:999999",
      "STDIO",                    // names are exact
      "stdio:1",
      "ttyS0",                    // a device is a path
      "stdio,",                   // an empty option
      "stdio,fast",
      "stdio,uart=16551",
      "stdio,UART=16550A",
      "stdio,bad\nsecond line",   // a newline in the value must not split the message
      "fd:3,\x1b[2J",
  };
  for (const char* value : bad) {
    SCOPED_TRACE(::testing::PrintToString(std::string(value)));
    std::string error;
    auto s = ParseLineSetting("VORLITH_COM4", value, error);
    EXPECT_FALSE(s.has_value());
    EXPECT_EQ(error.rfind("VORLITH_COM4", 0), 0u) << error;
    for (char c : error) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          << "control character in: " << error;
    }
  }
}

TEST(LineSettingsTest, TheMessageShowsTheValueItRefused) {
  std::string error;
  EXPECT_FALSE(ParseLineSetting("VORLITH_COM2", "fd:3,bogus", error).has_value());
  EXPECT_NE(error.find("bogus"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
