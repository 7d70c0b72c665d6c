#include "network/network_log.h"

#include <cstdio>

namespace ftn {

namespace {

std::function<void(const std::string&)>& Listener() {
  static std::function<void(const std::string&)> listener;
  return listener;
}

}  // namespace

void LogLine(const std::string& text) {
  // Names and texts from the network may hold anything: no control reaches the terminal.
  std::string line;
  for (char c : text) line += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  if (Listener()) {
    Listener()(line);
    return;
  }
  std::fprintf(stderr, "vorlith-node: %s\n", line.c_str());
}

void SetLogListener(std::function<void(const std::string&)> listener) { Listener() = std::move(listener); }

}  // namespace ftn
