// A loopback FTN network for the shared wall's tests: a hub and boards, each
// with its own directory (wall, echomail area, inbound, outbound), its own
// binkd on its own 127.0.0.x address and its own crashmail. The hub's binkd
// listens on a port picked free when the network starts; the boards call it
// (binkd -p -P, as a board's cron does) to send and fetch their mail. Every
// program is started by the network and stopped with it.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/area_store.h"
#include "network/ftn_message.h"
#include "support/crashmail_setup.h"
#include "support/program_run.h"

namespace testsupport {

struct FtnBoard {
  std::string name;     // "hub", "board1", ...
  ftn::Address address;
  std::string ip;       // its binkd's own loopback address
  std::string root;     // everything of the board below here
  std::string wallDir;  // the door's directory
  bool jam = false;     // its area a JAM base, else a *.MSG directory
  std::string area;     // the VORLITH_AREA setting: the directory, or jam:PATH
  bool online = true;   // an offline board neither scans, calls nor tosses
  TosserSetup tosser;
  std::string prefs;     // crashmail.prefs
  std::string binkdCfg;  // binkd.cfg
};

class FtnNetwork {
 public:
  static constexpr const char* kAreaTag = "VORLITH";

  // A hub and one board for each entry of `jamBoards` (true: a JAM area),
  // below `root`.
  FtnNetwork(const std::string& root, const std::vector<bool>& jamBoards);
  ~FtnNetwork();

  // Starts the hub's binkd and waits (bounded) until it listens; "" or why not.
  std::string Start();

  FtnBoard& Hub() { return *hub_; }
  FtnBoard& Board(size_t i) { return *boards_.at(i); }
  const FtnBoard& Board(size_t i) const { return *boards_.at(i); }
  size_t BoardCount() const { return boards_.size(); }

  // The board's area as the sync opens it.
  std::unique_ptr<ftn::AreaStore> Area(const FtnBoard& b) const;

  // One exchange of mail as cron runs it: every online board scans its area
  // and calls the hub; the hub tosses (and so forwards); every online board
  // calls again and tosses. "" or the first program that failed, with its output.
  std::string Round();

  ProgramRun Scan(const FtnBoard& b) const;
  ProgramRun Toss(const FtnBoard& b) const;
  ProgramRun CallHub(const FtnBoard& b) const;

 private:
  std::unique_ptr<FtnBoard> MakeBoard(const std::string& name, uint16_t node, bool jam);
  void WriteBinkdConfig(FtnBoard& b, const std::string& extra) const;
  // crashmail COMMAND on `b`, in a second after the one its last run ended in.
  ProgramRun RunCrashmailPaced(const FtnBoard& b, const std::string& command) const;

  std::string root_;
  int port_ = 0;
  std::unique_ptr<FtnBoard> hub_;
  std::vector<std::unique_ptr<FtnBoard>> boards_;
  Daemon hubBinkd_;
  mutable std::map<std::string, time_t> lastPacketRun_;  // the second each system's last crashmail run ended in
};

}  // namespace testsupport
