// What stands behind a serial port: the value of VORLITH_COM1 .. VORLITH_COM8
// (read with the other settings, platform/host/settings/settings.h).
//   tcp-listen:HOST:PORT   wait for one caller on that address (telnet by default)
//   tcp-connect:HOST:PORT  call the BBS's port, which joins the door to its caller
//   fd:N                   an inherited connected socket or tty
//   stdio                  the caller on standard input and output
//   /dev/ttyS0 (a path)    a real serial device
// Options after commas: telnet or raw, utf8 or utf8=auto or utf8=input, pace,
// nocarrier (a device only), uart=8250b|16450|16550|16550a.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/pc/uart_model.h"

namespace host {

// The caller's character set (platform/host/lines/caller_charset.h translates it).
enum class Charset { Cp437, Utf8, Auto, Utf8Input };

struct LineSetting {
  enum class Kind { TcpListen, TcpConnect, Fd, Stdio, Device } kind = Kind::Stdio;
  std::string host;      // tcp-listen, tcp-connect
  int port = 0;          // tcp-listen, tcp-connect
  int fd = -1;           // fd:N
  std::string path;      // a device
  bool telnet = false;   // default: on for tcp-listen, off for the others
  bool pace = false;     // bytes leave at the programmed line rate
  bool noCarrier = false;  // DCD taken as up whatever the device says
  Charset charset = Charset::Cp437;  // the caller's terminal
  platform::UartVariant uart = platform::UartVariant::k16550A;
};

// The line of one COM port.
struct ComLine {
  int comIndex;  // 0 for COM1
  LineSetting setting;
};

// A line is wired to this process's standard input or output (stdio, or fd:N or
// a device that is the same terminal): that terminal is the caller's line.
bool CallerLineIsStdio(const std::vector<ComLine>& lines);

// The terminals the caller's lines are on (their st_rdev): standard input and
// output for stdio, an fd:N that is a terminal, a device path. A terminal among
// them is the caller's, never the sysop's screen.
std::vector<dev_t> CallerTerminals(const std::vector<ComLine>& lines);

}  // namespace host
