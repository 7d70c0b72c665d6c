#include "network/network_log.h"

#include <cstdio>

namespace ftn {

namespace {

std::function<void(const std::string&)>& Listener() {
  static std::function<void(const std::string&)> listener;
  return listener;
}

}  // namespace

void LogLine(const std::string& line) {
  if (Listener()) {
    Listener()(line);
    return;
  }
  std::fprintf(stderr, "vorlith-node: %s\n", line.c_str());
}

void SetLogListener(std::function<void(const std::string&)> listener) { Listener() = std::move(listener); }

}  // namespace ftn
