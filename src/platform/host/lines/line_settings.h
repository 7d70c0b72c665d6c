// What stands behind a serial port: the value of VORLITH_COM1 .. VORLITH_COM8.
//   tcp-listen:HOST:PORT   wait for one caller on that address (telnet by default)
//   fd:N                   an inherited connected socket or tty
//   stdio                  the caller on standard input and output
//   /dev/ttyS0 (a path)    a real serial device
// Options after commas: telnet or raw, pace, uart=8250b|16450|16550|16550a.
#pragma once

#include <optional>
#include <string>

#include "platform/pc/uart_model.h"

namespace host {

struct LineSetting {
  enum class Kind { TcpListen, Fd, Stdio, Device } kind = Kind::Stdio;
  std::string host;      // tcp-listen
  int port = 0;          // tcp-listen
  int fd = -1;           // fd:N
  std::string path;      // a device
  bool telnet = false;   // default: on for tcp-listen, off for the others
  bool pace = false;     // bytes leave at the programmed line rate
  platform::UartVariant uart = platform::UartVariant::k16550A;
};

// Parses one setting. On a malformed value returns nothing and sets `error` to a
// one-line message naming `variable`.
std::optional<LineSetting> ParseLineSetting(const std::string& variable, const std::string& value,
                                            std::string& error);

}  // namespace host
