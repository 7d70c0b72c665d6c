// Waiting for one caller on a TCP address (the tcp-listen line).
#pragma once

#include <string>

namespace host {

// Listens on host:port (port 0 picks a free one), reports the address on
// standard error, accepts one caller and closes the listening socket. Returns the
// connected socket, or -1 with `error` set. `interrupted` is polled while
// waiting (a SIGTERM ends the wait).
int AcceptOneCaller(const std::string& host, int port, std::string& error,
                    bool (*interrupted)() = nullptr);

}  // namespace host
