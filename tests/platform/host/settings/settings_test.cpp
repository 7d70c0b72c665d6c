// The VORLITH_* settings: the emulated PC's, the lines behind the COM ports and
// the sysop's screen, and the one-line errors that stop the door before it starts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/host/settings/settings.h"

namespace host {
namespace {

using platform::MachineConfig;
using platform::UartVariant;
using platform::VideoAdapter;

// The emulated PC's part of the settings, over the values `config` holds.
bool ConfigFromEnvironment(const std::map<std::string, std::string>& env, MachineConfig& config,
                           std::string& error) {
  DoorSettings s;
  s.machine = config;
  if (!ReadSettings(env, s, error)) return false;
  config = s.machine;
  return true;
}

TEST(Settings, UnsetVariablesKeepTheDefaults) {
  MachineConfig c;
  std::string error;
  ASSERT_TRUE(ConfigFromEnvironment({{"SYSTEM", "/bbs"}}, c, error));
  EXPECT_EQ(c.rows, 25);
  EXPECT_EQ(c.adapter, VideoAdapter::Vga);
  EXPECT_EQ(c.heapBytes, 600000u);
  EXPECT_EQ(c.clockRate, 1.0);
  EXPECT_EQ(c.env.at("SYSTEM"), "/bbs");
}

TEST(Settings, GoodValuesAreTaken) {
  struct Row {
    const char* var;
    const char* value;
    void (*check)(const MachineConfig&);
  };
  const Row rows[] = {
      {"VORLITH_ROWS", "25", [](const MachineConfig& c) { EXPECT_EQ(c.rows, 25); }},
      {"VORLITH_ROWS", "43", [](const MachineConfig& c) { EXPECT_EQ(c.rows, 43); }},
      {"VORLITH_ROWS", "50", [](const MachineConfig& c) { EXPECT_EQ(c.rows, 50); }},
      {"VORLITH_VIDEO", "vga", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Vga); }},
      {"VORLITH_VIDEO", "mcga", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Mcga); }},
      {"VORLITH_VIDEO", "ega", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Ega); }},
      {"VORLITH_VIDEO", "ega-mono", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::EgaMono); }},
      {"VORLITH_VIDEO", "cga", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Cga); }},
      {"VORLITH_VIDEO", "mono", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Mono); }},
      {"VORLITH_VIDEO", "CGA", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Cga); }},
      {"VORLITH_HEAP", "0", [](const MachineConfig& c) { EXPECT_EQ(c.heapBytes, 0u); }},
      {"VORLITH_HEAP", "16777216", [](const MachineConfig& c) { EXPECT_EQ(c.heapBytes, 16777216u); }},
      {"VORLITH_HEAP", "4096", [](const MachineConfig& c) { EXPECT_EQ(c.heapBytes, 4096u); }},
      {"VORLITH_CLOCK_RATE", "0.001", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 0.001); }},
      {"VORLITH_CLOCK_RATE", "1000000", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 1e6); }},
      {"VORLITH_CLOCK_RATE", "2.5", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 2.5); }},
      {"VORLITH_CLOCK_RATE", "60", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 60.0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.var) + "=" + row.value);
    MachineConfig c;
    std::string error;
    ASSERT_TRUE(ConfigFromEnvironment({{row.var, row.value}}, c, error)) << error;
    EXPECT_EQ(error, "");
    row.check(c);
    EXPECT_EQ(c.env.at(row.var), row.value);
  }
}

TEST(Settings, ABadValueIsAOneLineErrorNamingTheVariable) {
  struct Row {
    const char* var;
    const char* value;
    const char* error;
  };
  const Row rows[] = {
      {"VORLITH_ROWS", "30", "VORLITH_ROWS: must be 25, 43 or 50, not '30'"},
      {"VORLITH_ROWS", "", "VORLITH_ROWS: must be 25, 43 or 50, not ''"},
      {"VORLITH_ROWS", "25 ", "VORLITH_ROWS: must be 25, 43 or 50, not '25 '"},
      {"VORLITH_VIDEO", "hercules",
       "VORLITH_VIDEO: must be vga, mcga, ega, ega-mono, cga or mono, not 'hercules'"},
      {"VORLITH_HEAP", "16777217",
       "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '16777217'"},
      {"VORLITH_HEAP", "-1", "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '-1'"},
      {"VORLITH_HEAP", "64k", "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '64k'"},
      {"VORLITH_HEAP", "99999999999999999999",
       "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '99999999999999999999'"},
      {"VORLITH_CLOCK_RATE", "0", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '0'"},
      {"VORLITH_CLOCK_RATE", "0.0009",
       "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '0.0009'"},
      {"VORLITH_CLOCK_RATE", "1000001",
       "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '1000001'"},
      {"VORLITH_CLOCK_RATE", "-2", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '-2'"},
      {"VORLITH_CLOCK_RATE", "inf", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not 'inf'"},
      {"VORLITH_CLOCK_RATE", "nan", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not 'nan'"},
      {"VORLITH_CLOCK_RATE", "0x10", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '0x10'"},
      {"VORLITH_CLOCK_RATE", "1.2.3", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '1.2.3'"},
      {"VORLITH_CLOCK_RATE", ".", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '.'"},
      {"VORLITH_HISTORY", "no", "VORLITH_HISTORY: must be on or off, not 'no'"},
      {"VORLITH_HISTORY", "", "VORLITH_HISTORY: must be on or off, not ''"},
      // Control characters would split or garble the line: each shows as '?'.
      {"VORLITH_ROWS", "43\r", "VORLITH_ROWS: must be 25, 43 or 50, not '43?'"},
      {"VORLITH_VIDEO", "vga\n", "VORLITH_VIDEO: must be vga, mcga, ega, ega-mono, cga or mono, not 'vga?'"},
      {"VORLITH_HEAP", "1\x1B[2J", "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '1?[2J'"},
      {"VORLITH_CLOCK_RATE", "2\t\x7F", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '2?" "?'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.var) + "=" + row.value);
    MachineConfig c;
    c.rows = 43;  // something a failed read must not disturb
    std::string error;
    EXPECT_FALSE(ConfigFromEnvironment({{row.var, row.value}, {"SYSTEM", "/bbs"}}, c, error));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(c.rows, 43);
    EXPECT_TRUE(c.env.empty());
  }
}

TEST(Settings, TheHistorySwitchIsOnOrOffInAnyCase) {
  const struct {
    const char* value;
    bool on;
  } rows[] = {{"on", true}, {"On", true}, {"off", false}, {"OFF", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    DoorSettings s;
    s.history = !row.on;
    std::string error;
    ASSERT_TRUE(ReadSettings({{"VORLITH_HISTORY", row.value}}, s, error)) << error;
    EXPECT_EQ(row.on, s.history);
  }
  DoorSettings unset;
  std::string error;
  ASSERT_TRUE(ReadSettings({}, unset, error));
  EXPECT_TRUE(unset.history) << "the history is kept unless turned off";
}

TEST(Settings, ADriveIsAnAbsoluteDirectoryKeptWithoutTrailingSeparators) {
  const struct {
    const char* var;
    const char* value;
    std::map<char, std::string> drives;
  } good[] = {
      {"VORLITH_DRIVE_C", "/srv/bbs", {{'C', "/srv/bbs"}}},
      {"VORLITH_DRIVE_D", "/srv/doors//", {{'D', "/srv/doors"}}},
      {"VORLITH_DRIVE_Z", "/", {{'Z', "/"}}},
      {"VORLITH_DRIVE_C", "", {}},  // empty: as if unset
      {"VORLITH_DRIVE_c", "relative", {}},  // not a drive setting: left alone
  };
  for (const auto& row : good) {
    SCOPED_TRACE(std::string(row.var) + "=" + row.value);
    DoorSettings s;
    std::string error;
    ASSERT_TRUE(ReadSettings({{row.var, row.value}}, s, error)) << error;
    EXPECT_EQ(row.drives, s.machine.drives);
  }
  DoorSettings s;
  s.machine.drives['E'] = "/kept";
  std::string error;
  EXPECT_FALSE(ReadSettings({{"VORLITH_DRIVE_C", "/fine"}, {"VORLITH_DRIVE_D", "bbs/doors"}}, s, error));
  EXPECT_EQ("VORLITH_DRIVE_D: must be an absolute directory path, not 'bbs/doors'", error);
  EXPECT_EQ((std::map<char, std::string>{{'E', "/kept"}}), s.machine.drives) << "a refusal changes nothing";
}

TEST(Settings, OneSettingIsReadAsTheTableReadsIt) {
  DoorSettings s;
  std::string error;
  ASSERT_TRUE(ReadSetting("VORLITH_HISTORY", "off", s, error)) << error;
  EXPECT_FALSE(s.history);
  ASSERT_TRUE(ReadSetting("VORLITH_ROWS", "43", s, error)) << error;
  EXPECT_EQ(43, s.machine.rows);

  // A bad value and a name the table lacks leave the settings as they were.
  EXPECT_FALSE(ReadSetting("VORLITH_ROWS", "44", s, error));
  EXPECT_EQ("VORLITH_ROWS: must be 25, 43 or 50, not '44'", error);
  EXPECT_FALSE(ReadSetting("VORLITH_COLOURS", "16", s, error));
  EXPECT_EQ("unknown setting VORLITH_COLOURS", error);
  EXPECT_EQ(43, s.machine.rows);
  EXPECT_FALSE(s.history);
}

TEST(Settings, SeveralVariablesAreReadTogether) {
  MachineConfig c;
  std::string error;
  ASSERT_TRUE(ConfigFromEnvironment({{"VORLITH_ROWS", "50"},
                                     {"VORLITH_VIDEO", "ega-mono"},
                                     {"VORLITH_HEAP", "12345"},
                                     {"VORLITH_CLOCK_RATE", "10"}},
                                    c, error));
  EXPECT_EQ(c.rows, 50);
  EXPECT_EQ(c.adapter, VideoAdapter::EgaMono);
  EXPECT_EQ(c.heapBytes, 12345u);
  EXPECT_DOUBLE_EQ(c.clockRate, 10.0);
  EXPECT_EQ(c.env.size(), 4u);
}

using Kind = LineSetting::Kind;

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

TEST(LineSettingsTest, CallingTheBbsCharsetAndCarrierOptions) {
  using Kind = LineSetting::Kind;
  struct Row {
    const char* value;
    Kind kind;
    std::string host;
    int port;
    bool telnet;
    Charset charset;
    bool noCarrier;
  };
  const Row rows[] = {
      // A BBS joining its caller to the door passes their bytes: raw by default.
      {"tcp-connect:127.0.0.1:7000", Kind::TcpConnect, "127.0.0.1", 7000, false, Charset::Cp437, false},
      {"tcp-connect:[::1]:1,telnet", Kind::TcpConnect, "::1", 1, true, Charset::Cp437, false},
      {"tcp-connect:bbs.example:65535,utf8", Kind::TcpConnect, "bbs.example", 65535, false,
       Charset::Utf8, false},
      {"stdio,utf8", Kind::Stdio, "", 0, false, Charset::Utf8, false},
      {"fd:3,telnet,utf8=auto", Kind::Fd, "", 0, true, Charset::Auto, false},
      {"stdio,utf8=input", Kind::Stdio, "", 0, false, Charset::Utf8Input, false},
      {"fd:5,utf8,utf8=input", Kind::Fd, "", 0, false, Charset::Utf8Input, false},
      {"tcp-listen:h:1,utf8=auto,utf8", Kind::TcpListen, "h", 1, true, Charset::Utf8, false},
      {"/dev/ttyS0,nocarrier", Kind::Device, "", 0, false, Charset::Cp437, true},
      {"/dev/pts/4,utf8,nocarrier", Kind::Device, "", 0, false, Charset::Utf8, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    std::string error;
    auto s = ParseLineSetting("VORLITH_COM1", r.value, error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(s->kind, r.kind);
    EXPECT_EQ(s->host, r.host);
    EXPECT_EQ(s->port, r.port);
    EXPECT_EQ(s->telnet, r.telnet);
    EXPECT_EQ(s->charset, r.charset);
    EXPECT_EQ(s->noCarrier, r.noCarrier);
  }
}

TEST(LineSettingsTest, NoCarrierIsForADeviceOnly) {
  // On a socket, a pipe or an inherited tty the carrier is the connection.
  for (const char* value : {"stdio,nocarrier", "fd:3,nocarrier", "tcp-listen:h:1,nocarrier",
                            "tcp-connect:h:1,nocarrier"}) {
    SCOPED_TRACE(value);
    std::string error;
    EXPECT_FALSE(ParseLineSetting("VORLITH_COM1", value, error).has_value());
    EXPECT_NE(error.find("nocarrier is for a serial device path"), std::string::npos) << error;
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
      "tcp-connect:",
      "tcp-connect:2323",
      "tcp-connect:host:0",       // nobody answers a call to port 0
      "tcp-connect:host:65536",
      "tcp-connect:host:",
      "stdio,utf-8",
      "stdio,utf8=yes",
      "stdio,UTF8",
      "stdio,nocarrier=1",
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

TEST(LineSettingsTest, AnEmptyValueIsUnsetAndTheBadVariableIsNamed) {
  DoorSettings s;
  std::string error;
  EXPECT_TRUE(ReadSettings({{"VORLITH_COM1", ""}, {"VORLITH_COM9", "garbage"}, {"PATH", "/bin"}}, s,
                           error))
      << "an empty value is unset, and there is no ninth port";
  EXPECT_TRUE(s.lines.empty());

  EXPECT_FALSE(ReadSettings({{"VORLITH_COM1", "stdio"}, {"VORLITH_COM3", "fd:x"}}, s, error));
  EXPECT_EQ(error.rfind("VORLITH_COM3", 0), 0u) << error;
  EXPECT_TRUE(s.lines.empty()) << "a failed read leaves the settings as they were";

  ASSERT_TRUE(ReadSettings({{"VORLITH_COM5", "fd:4"}, {"VORLITH_COM2", "stdio"}}, s, error)) << error;
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].comIndex, 1) << "in port order";
  EXPECT_EQ(s.lines[0].setting.kind, LineSetting::Kind::Stdio);
  EXPECT_EQ(s.lines[1].comIndex, 4);
  EXPECT_EQ(s.lines[1].setting.fd, 4);
}

TEST(ScreenModeSetting, SettingValues) {
  const struct {
    const char* value;  // nullptr: unset
    bool ok;
    ScreenMode mode;
  } kRows[] = {
      {nullptr, true, ScreenMode::Auto}, {"auto", true, ScreenMode::Auto},
      {"tty", true, ScreenMode::Tty},    {"none", true, ScreenMode::None},
      {"TTY", false, ScreenMode::Auto},  {"", false, ScreenMode::Auto},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    std::map<std::string, std::string> env;
    if (row.value) env["VORLITH_SCREEN"] = row.value;
    DoorSettings s;
    std::string error;
    EXPECT_EQ(ReadSettings(env, s, error), row.ok);
    if (row.ok) {
      EXPECT_EQ(s.screen, row.mode);
    } else {
      EXPECT_EQ(error.rfind("VORLITH_SCREEN: ", 0), 0u) << error;
    }
  }
}

TEST(ScreenModeSetting, ABadValueStaysOneLineWhateverItHolds) {
  const struct {
    const char* value;
    const char* error;
  } kRows[] = {
      {"TTY", "VORLITH_SCREEN: must be auto, tty or none, not 'TTY'"},
      {"tty\r", "VORLITH_SCREEN: must be auto, tty or none, not 'tty?'"},
      {"none\n\x1B[H", "VORLITH_SCREEN: must be auto, tty or none, not 'none?" "?[H'"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.error);
    DoorSettings s;
    std::string error;
    EXPECT_FALSE(ReadSettings({{"VORLITH_SCREEN", row.value}}, s, error));
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
}  // namespace host
