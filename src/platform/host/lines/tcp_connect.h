// Calling the BBS's port (the tcp-connect line): a BBS that listens for its
// door on a local port and joins the caller to whoever connects.
#pragma once

#include <chrono>
#include <string>

namespace host {

// How long the door waits for the BBS to take its call.
constexpr std::chrono::milliseconds kConnectLimit{10000};

// Connects to host:port, trying each address the name has (IPv4 and IPv6) in
// turn within `limit` all together. Returns the connected socket, or -1 with
// `error` set to one line. `interrupted` is polled while waiting (a SIGTERM
// ends the wait).
int ConnectToBbs(const std::string& host, int port, std::string& error,
                 bool (*interrupted)() = nullptr,
                 std::chrono::milliseconds limit = kConnectLimit);

}  // namespace host
