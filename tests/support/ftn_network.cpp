#include "support/ftn_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "network/area_open.h"
#include "support/host_files.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kHubNode = 1;

// A port nothing listens on at `ip` now (the kernel's choice).
int FreePort(const std::string& ip) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
  socklen_t len = sizeof sa;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    port = ntohs(sa.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

std::string Failed(const std::string& what, const FtnBoard& b, const ProgramRun& run) {
  if (run.code == 0) return "";
  return what + " on " + b.name + (run.timedOut ? " timed out" : " exited " + std::to_string(run.code)) +
         ":\n" + run.output;
}

}  // namespace

FtnNetwork::FtnNetwork(const std::string& root, const std::vector<bool>& jamBoards) : root_(root) {
  hub_ = MakeBoard("hub", kHubNode, false);
  for (size_t i = 0; i < jamBoards.size(); ++i) {
    boards_.push_back(MakeBoard("board" + std::to_string(i + 1), static_cast<uint16_t>(kHubNode + 1 + i),
                                jamBoards[i]));
  }
  for (auto& b : boards_) hub_->tosser.nodes.push_back(b->address);
  hub_->tosser.areas[0].links = hub_->tosser.nodes;
  for (auto* b : {hub_.get()}) b->prefs = WriteCrashmailPrefs(b->tosser);
  for (auto& b : boards_) {
    b->tosser.nodes = {hub_->address};
    b->tosser.areas[0].links = {hub_->address};
    b->prefs = WriteCrashmailPrefs(b->tosser);
  }
}

FtnNetwork::~FtnNetwork() { hubBinkd_.Stop(); }

std::unique_ptr<FtnBoard> FtnNetwork::MakeBoard(const std::string& name, uint16_t node, bool jam) {
  auto b = std::make_unique<FtnBoard>();
  b->name = name;
  b->address = {1, 1, node, 0};
  b->ip = "127.0.0." + std::to_string(node + 1);
  b->root = root_ + "/" + name;
  b->wallDir = b->root + "/wall";
  b->jam = jam;
  fs::create_directories(b->wallDir);
  fs::create_directories(b->root + "/area");
  fs::create_directories(b->root + "/tmp-inbound");
  const std::string areaPath = jam ? b->root + "/area/vorlith" : b->root + "/area";
  b->area = jam ? "jam:" + areaPath : areaPath;
  b->tosser.root = b->root;
  b->tosser.aka = b->address;
  b->tosser.areas = {{kAreaTag, jam, areaPath, {}}};
  return b;
}

void FtnNetwork::WriteBinkdConfig(FtnBoard& b, const std::string& extra) const {
  std::string cfg;
  cfg += "domain fidonet " + OutboundDir(b.tosser) + " 1\n";
  cfg += "address " + FormatAddress(b.address) + "@fidonet\n";
  cfg += "sysname \"Vorlith " + b.name + "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n";
  cfg += "nodeinfo 115200,TCP,BINKP\n";
  cfg += "log " + b.root + "/binkd.log\nloglevel 4\n";
  cfg += "inbound " + InboundDir(b.tosser) + "\ninbound-nonsecure " + InboundDir(b.tosser) + "\n";
  cfg += "temp-inbound " + b.root + "/tmp-inbound\n";
  cfg += extra;
  b.binkdCfg = b.root + "/binkd.cfg";
  WriteFile(b.binkdCfg, cfg);
}

std::string FtnNetwork::Start() {
  std::string why;
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreePort(hub_->ip);
    if (port_ == 0) return "no free port on " + hub_->ip;
    const std::string hubAt = hub_->ip + ":" + std::to_string(port_);
    std::string nodes;
    for (auto& b : boards_) nodes += "node " + FormatAddress(b->address) + "@fidonet - -\n";
    WriteBinkdConfig(*hub_, "listen " + hubAt + "\n" + nodes);
    for (auto& b : boards_) {
      WriteBinkdConfig(*b, "bindaddr " + b->ip + "\nnode " + FormatAddress(hub_->address) + "@fidonet " +
                               hubAt + " -\n");
    }
    const std::string log = hub_->root + "/binkd.log";
    fs::remove(log);
    if (!hubBinkd_.Start({"binkd", "-s", "-q", hub_->binkdCfg}, hub_->root, hub_->root + "/binkd.out")) {
      return "binkd did not start";
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = ReadFile(log);
      if (text.find("listen on " + hubAt) != std::string::npos) return "";
      if (text.find("aborting") != std::string::npos || text.find("bind()") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "the hub's binkd did not listen on " + hubAt + ":\n" + ReadFile(log);
    hubBinkd_.Stop();
  }
  return why;
}

std::unique_ptr<ftn::AreaStore> FtnNetwork::Area(const FtnBoard& b) const {
  std::string error;
  return ftn::OpenAreaStore(b.area, error);
}

// crashmail names a packet after the clock's second (and its count within the
// run): a run on one system in a second another run of it wrote in writes
// over the packets that one left unsent. A run may start, and write, seconds
// after it was asked for on a loaded machine, so each run waits for a second
// later than the one the system's last run ended in.
ProgramRun FtnNetwork::RunCrashmailPaced(const FtnBoard& b, const std::string& command) const {
  time_t& lastEnd = lastPacketRun_[b.name];
  while (std::time(nullptr) <= lastEnd) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ProgramRun run = RunCrashmail(b.prefs, {command});
  lastEnd = std::time(nullptr);
  return run;
}

ProgramRun FtnNetwork::Scan(const FtnBoard& b) const { return RunCrashmailPaced(b, "SCAN"); }

// A toss forwards, and so writes packets too.
ProgramRun FtnNetwork::Toss(const FtnBoard& b) const { return RunCrashmailPaced(b, "TOSS"); }

ProgramRun FtnNetwork::CallHub(const FtnBoard& b) const {
  return RunProgram({"binkd", "-p", "-q", "-P", FormatAddress(hub_->address) + "@fidonet", b.binkdCfg}, b.root,
                    60);
}

// The hub tosses after each board's call, as its mailer's hook does: binkd
// takes a packet of the same name and size as one still in the inbound for
// one it already has (packet names come from the clock's second).
std::string FtnNetwork::Round() {
  for (auto& b : boards_) {
    if (!b->online) continue;
    if (std::string e = Failed("crashmail SCAN", *b, Scan(*b)); !e.empty()) return e;
    if (std::string e = Failed("binkd", *b, CallHub(*b)); !e.empty()) return e;
    if (std::string e = Failed("crashmail TOSS", *hub_, Toss(*hub_)); !e.empty()) return e;
  }
  for (auto& b : boards_) {
    if (!b->online) continue;
    if (std::string e = Failed("binkd", *b, CallHub(*b)); !e.empty()) return e;
    if (std::string e = Failed("crashmail TOSS", *b, Toss(*b)); !e.empty()) return e;
  }
  return "";
}

}  // namespace testsupport
