// vorlith-node run on a pseudo-terminal, started the way the BBSes start a
// door there, with the drop files they wrote: WWIV's STDIO exec mode through
// `/bin/bash -c` and Synchronet's Standard I/O on a forkpty (the terminal is the
// bridge's controlling one), ENiGMA's node-pty as a session of its own with
// only its `env` block and TERM. The caller at the terminal's other side sees
// nothing of the sysop's screen, every line they type or paste is stored as
// they sent it, and a hang-up ends the bridge and the door with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/sysop_visit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DoorProcess;
using namespace std::chrono_literals;

std::string RealBoardFile(const std::string& name) {
  return testsupport::ReadFile(std::string(VORLITH_SOURCE_DIR) + "/tests/bbs/data/real-boards/" + name);
}

// How a BBS starts the door's command on its terminal.
enum class Start {
  BashOnForkpty,  // WWIV: forkpty, then /bin/bash -c COMMAND
  Forkpty,        // Synchronet's Standard I/O: forkpty, the program itself
  NodePty,        // ENiGMA: a session of its own on the terminal, its env block only
};

struct Recipe {
  const char* name;
  Start start;
  const char* boardFile;  // in tests/bbs/data/real-boards
  const char* dropName;   // as the BBS names it
  std::vector<std::string> options;  // after DROPFILE --wall DIR
  std::vector<std::string> env;      // the BBS's environment for the door, beyond PATH and TMPDIR
  bool utf8Caller;                   // the caller's terminal sends UTF-8
  std::string typed;                 // what the caller sends
  std::string stored;                // and the wall keeps
};

// One visit: a BBS's node directory, the wall's directory and a temp
// directory for the bridge's records, the bridge on its terminal and the
// caller at the terminal's master.
struct PtyVisit {
  std::string Wall() const { return scratch.path + "/wall"; }
  std::string WallFile() const { return Wall() + "/vorlith.dat"; }
  bool PrivateDirsGone() const { return fs::is_empty(scratch.path + "/tmp"); }

  bool Start(const Recipe& r) {
    if (scratch.path.empty()) return false;
    for (const char* d : {"bbs", "wall", "tmp"}) fs::create_directory(scratch.path + "/" + d);
    const std::string drop = scratch.path + "/bbs/" + r.dropName;
    testsupport::WriteFile(drop, RealBoardFile(r.boardFile));
    std::vector<std::string> args{"run", drop, "--wall", Wall()};
    args.insert(args.end(), r.options.begin(), r.options.end());
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    DoorProcess::Options o;
    o.env = {"TMPDIR=" + scratch.path + "/tmp"};
    if (r.start != Start::NodePty) o.env.push_back("PATH=/usr/bin:/bin");
    if (const char* asan = getenv("ASAN_OPTIONS")) o.env.push_back(std::string("ASAN_OPTIONS=") + asan);
    o.env.insert(o.env.end(), r.env.begin(), r.env.end());
    o.cwd = Wall();
    o.fds = {{0, slave}, {1, slave}};
    o.newSession = true;
    if (r.start != Start::NodePty) o.controllingTerminal = slave;
    std::string program = testsupport::NodeTool();
    o.args = args;
    if (r.start == Start::BashOnForkpty) {
      std::string command = testsupport::ShellQuote(program);
      for (const std::string& a : args) command += " " + testsupport::ShellQuote(a);
      program = "/bin/bash";
      o.args = {"-c", command};
    }
    const bool started = bridge.Start(program, o, error);
    close(slave);  // the door's side only: the master is the BBS's
    caller.Adopt(master, /*telnet=*/false);
    return started;
  }

  bool WaitForInputBox() {
    if (caller.WaitFor([&] { return testsupport::InputBoxDrawn(caller.Screen()); })) return true;
    error = "no input box; the caller's screen:\n" + caller.Screen().Text() + "stderr: " + bridge.Stderr();
    return false;
  }

  testsupport::ScratchDir scratch;
  DoorProcess bridge;
  testsupport::Caller caller;
  std::string error;
};

const Recipe kRecipes[] = {
    {"WWIV 5.9, exec mode STDIO", Start::BashOnForkpty, "wwiv-5.9-remote-door.sys", "door.sys",
     {"--node", "2", "--line", "stdio"}, {"TERM=xterm"}, false, "Hello from WWIV", "Hello from WWIV"},
    {"Synchronet 3.22, Standard I/O", Start::Forkpty, "synchronet-3.22-stdio-door32.sys", "DOOR32.SYS",
     {"--node", "2", "--line", "stdio"}, {}, false, "Hello from Synchronet", "Hello from Synchronet"},
    {"ENiGMA, io: stdio, a UTF-8 caller", Start::NodePty, "enigma-door32.sys", "DOOR32.SYS",
     {"--node", "3", "--line", "stdio,utf8=input"}, {"TERM=xterm", "VORLITH_HISTORY=off"}, true,
     "Gr\u00fc\u00dfe from ENiGMA", "Gr\x81\xe1" "e from ENiGMA"},
    {"ENiGMA, io: stdio, a CP437 caller", Start::NodePty, "enigma-door32.sys", "DOOR32.SYS",
     {"--node", "3", "--line", "stdio,utf8=input"}, {"TERM=xterm", "VORLITH_HISTORY=off"}, false,
     "Gr\x81\xe1" "e from ENiGMA", "Gr\x81\xe1" "e from ENiGMA"},
};

// Each key in a write of its own (a UTF-8 character's bytes together, as a
// terminal sends them), waiting a moment between them.
bool TypeKeyByKey(testsupport::Caller& caller, const std::string& text, bool utf8) {
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (utf8 && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    if (!caller.Type(text.substr(i, n))) return false;
    caller.Pump(1ms);
    i += n;
  }
  return true;
}

TEST(BridgePtyTest, EachRecipeShowsTheCallerOnlyTheirScreenAndStoresTheLineAsSent) {
  for (const Recipe& r : kRecipes) {
    for (const bool pasted : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (pasted ? ", pasted" : ", typed"));
      PtyVisit visit;
      ASSERT_TRUE(visit.Start(r)) << visit.error;
      ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
      if (pasted) {
        ASSERT_TRUE(visit.caller.Type(r.typed + "\r"));  // one write
      } else {
        ASSERT_TRUE(TypeKeyByKey(visit.caller, r.typed, r.utf8Caller));
        ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Raw().find(r.stored) != std::string::npos; }))
            << visit.caller.Screen().Text();
        ASSERT_TRUE(visit.caller.Type("\r"));
      }
      std::optional<int> code = visit.bridge.WaitExit();
      ASSERT_TRUE(code.has_value()) << "the door did not end after Enter";
      EXPECT_EQ(0, *code) << visit.bridge.Stderr();
      visit.caller.Pump(10ms);
      const std::string wall = testsupport::ReadFile(visit.WallFile());
      EXPECT_TRUE(wall.ends_with("\r\n" + r.stored + "\r\n")) << wall;
      const std::string& raw = visit.caller.Raw();
      EXPECT_EQ(std::string::npos, raw.find("\x1b[?1049h")) << "no alternate screen for the caller";
      EXPECT_EQ(std::string::npos, raw.find("SecLvl:[")) << "no status bar for the caller";
      EXPECT_TRUE(visit.PrivateDirsGone());
    }
  }
}

// The caller hangs up: the BBS says so with SIGHUP and keeps the terminal's
// master open (ENiGMA), or closes the master (the terminal hangs up), or kills
// the bridge. Each ends the visit as a carrier loss, the door gone with the
// bridge, and no line stored.
TEST(BridgePtyTest, AHangUpEndsTheBridgeAndTheDoorOnEitherTerminal) {
  enum class HangUp { SighupMasterKept, MasterClosed, BridgeKilled };
  const struct {
    const char* name;
    HangUp how;
  } hangUps[] = {
      {"SIGHUP, the master kept open", HangUp::SighupMasterKept},
      {"the master closed", HangUp::MasterClosed},
      {"the bridge killed", HangUp::BridgeKilled},
  };
  for (const Recipe* r : {&kRecipes[0], &kRecipes[2]}) {
    for (const auto& h : hangUps) {
      SCOPED_TRACE(std::string(r->name) + ", " + h.name);
      PtyVisit visit;
      ASSERT_TRUE(visit.Start(*r)) << visit.error;
      ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
      ASSERT_TRUE(visit.caller.Type("gone"));
      ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Raw().find("gone") != std::string::npos; }));
      switch (h.how) {
        case HangUp::SighupMasterKept:
          ASSERT_TRUE(visit.bridge.Signal(SIGHUP));
          break;
        case HangUp::MasterClosed:
          visit.caller.HangUp();
          break;
        case HangUp::BridgeKilled:
          ASSERT_TRUE(visit.bridge.Signal(SIGKILL));
          break;
      }
      std::optional<int> code = visit.bridge.WaitExit(10s);
      ASSERT_TRUE(code.has_value()) << "the bridge still runs";
      EXPECT_FALSE(testsupport::FileExists(visit.WallFile())) << "a line stored after the hang-up";
      if (h.how != HangUp::BridgeKilled) {
        EXPECT_EQ(0, *code) << "a carrier loss is the door's own end: " << visit.bridge.Stderr();
        EXPECT_TRUE(visit.PrivateDirsGone());
        continue;
      }
      // The door held the terminal: its other side hangs up once the door has gone.
      EXPECT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Closed(); }, 10s)) << "the door serves on";
      std::vector<fs::path> dirs;
      for (const auto& e : fs::directory_iterator(visit.scratch.path + "/tmp")) dirs.push_back(e.path());
      ASSERT_EQ(1u, dirs.size()) << "the killed bridge could not clean up";
      const std::string node = r->options[1];
      EXPECT_EQ("1", testsupport::ShowRecord((dirs[0] / ("RODIVO." + node)).string())["CarrierLost"]);
    }
  }
}

// ENiGMA's io: socket: the door on a node-pty all the same, its line a
// connection to the port the BBS listens on (loopback here), with telnet
// already taken out. The caller on that connection gets no sysop's screen, and
// the SIGHUP ENiGMA sends once the door has closed it leaves the exit code as it was.
TEST(BridgePtyTest, EnigmaSocketModeOnItsTerminalEndsWithTheDoorsExitCode) {
  for (const bool utf8Caller : {true, false}) {
    SCOPED_TRACE(utf8Caller ? "a UTF-8 caller" : "a CP437 caller");
    testsupport::Listener bbs;
    ASSERT_GT(bbs.port, 0);
    const Recipe r{"ENiGMA, io: socket", Start::NodePty, "enigma-door32.sys", "DOOR32.SYS",
                   {"--node", "3", "--line", "tcp-connect:127.0.0.1:" + std::to_string(bbs.port) + ",utf8=input"},
                   {"TERM=xterm"}, utf8Caller,
                   utf8Caller ? "Gr\u00fc\u00dfe" : "Gr\x81\xe1" "e", "Gr\x81\xe1" "e"};
    PtyVisit visit;
    ASSERT_TRUE(visit.Start(r)) << visit.error;
    const int joined = bbs.Accept();
    ASSERT_GE(joined, 0) << visit.bridge.Stderr();
    testsupport::Caller caller;
    caller.Adopt(joined, /*telnet=*/false);
    // The BBS reads its terminal's master all along and shows the caller none of it.
    auto boxDrawn = [&] {
      visit.caller.Pump(0ms);
      return testsupport::InputBoxDrawn(caller.Screen());
    };
    ASSERT_TRUE(caller.WaitFor(boxDrawn)) << caller.Screen().Text() << visit.bridge.Stderr();
    ASSERT_TRUE(TypeKeyByKey(caller, r.typed, utf8Caller));
    ASSERT_TRUE(caller.Type("\r"));
    ASSERT_TRUE(caller.WaitFor([&] {
      visit.caller.Pump(0ms);
      return caller.Closed();
    })) << "the door did not close its line";
    ASSERT_TRUE(visit.bridge.Signal(SIGHUP) || visit.bridge.Exited());
    std::optional<int> code = visit.bridge.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the visit did not end";
    EXPECT_EQ(0, *code) << visit.bridge.Stderr();
    const std::string wall = testsupport::ReadFile(visit.WallFile());
    EXPECT_TRUE(wall.ends_with("\r\n" + r.stored + "\r\n")) << wall;
    EXPECT_EQ(std::string::npos, caller.Raw().find("SecLvl:[")) << "no status bar for the caller";
    EXPECT_EQ(std::string::npos, caller.Raw().find("\x1b[?1049h"));
    EXPECT_TRUE(visit.PrivateDirsGone());
  }
}

// The package's door-and-page.sh example as a BBS runs a door's command on its
// terminal (paths made the test's): the page is made again after the visit,
// also one the BBS ends with SIGHUP to the script (ENiGMA, the master kept
// open), which must reach the door and end the visit, not the shell alone.
TEST(BridgePtyTest, TheDoorAndPageExamplePassesTheHangUpOnAndMakesThePage) {
  std::string script = testsupport::ReadFile(std::string(VORLITH_SOURCE_DIR) + "/examples/door-and-page.sh");
  ASSERT_FALSE(script.empty());
  for (const bool controlling : {true, false}) {
    for (const bool hangUp : {false, true}) {
      SCOPED_TRACE(std::string(controlling ? "forkpty" : "a session without a controlling terminal") +
                   (hangUp ? ", SIGHUP to the script" : ", Enter"));
      testsupport::ScratchDir scratch;
      ASSERT_FALSE(scratch.path.empty());
      for (const char* d : {"bbs", "wall", "www", "tmp"}) fs::create_directory(scratch.path + "/" + d);
      std::string error;
      ASSERT_TRUE(testsupport::CreateRemoteNode(scratch.path + "/bbs", {}, error)) << error;
      std::string mine = script;
      auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (size_t at = mine.find(from); at != std::string::npos; at = mine.find(from, at + to.size()))
          mine.replace(at, from.size(), to);
      };
      replaceAll("/usr/bin/vorlith-node", "@NODE@");
      replaceAll("/usr/bin/vorlith", testsupport::ShellQuote(testsupport::DoorBinary()));
      replaceAll("@NODE@", testsupport::ShellQuote(testsupport::NodeTool()));
      replaceAll("/srv/vorlith", testsupport::ShellQuote(scratch.path + "/wall"));
      replaceAll("/var/www/html/wall.html", testsupport::ShellQuote(scratch.path + "/www/wall.html"));
      const std::string path = scratch.path + "/door-and-page.sh";
      testsupport::WriteFile(path, mine);

      int master = -1, slave = -1;
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, &size));
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      DoorProcess::Options o;
      o.args = {path, "1"};
      o.env = {"PATH=/usr/bin:/bin", "TERM=xterm", "TMPDIR=" + scratch.path + "/tmp",
               "SYSTEM=" + scratch.path + "/bbs/", "VORLITH_COM1=stdio"};
      if (const char* asan = getenv("ASAN_OPTIONS")) o.env.push_back(std::string("ASAN_OPTIONS=") + asan);
      o.fds = {{0, slave}, {1, slave}};
      o.newSession = true;
      if (controlling) o.controllingTerminal = slave;
      DoorProcess bbs;
      ASSERT_TRUE(bbs.Start("/bin/sh", o, error)) << error;
      close(slave);
      testsupport::Caller caller;
      caller.Adopt(master, /*telnet=*/false);
      ASSERT_TRUE(caller.WaitFor([&] { return testsupport::InputBoxDrawn(caller.Screen()); }))
          << caller.Screen().Text() << "stderr: " << bbs.Stderr();
      if (hangUp) {
        ASSERT_TRUE(caller.Type("gone"));
        ASSERT_TRUE(caller.WaitFor([&] { return caller.Raw().find("gone") != std::string::npos; }));
        ASSERT_TRUE(bbs.Signal(SIGHUP));
      } else {
        ASSERT_TRUE(caller.Type("paged\r"));
      }
      std::optional<int> code = bbs.WaitExit();
      ASSERT_TRUE(code.has_value()) << "the script did not end";
      EXPECT_EQ(0, *code) << "the door's own end, a hang-up too: " << bbs.Stderr();
      // The door is gone: the terminal's other side sees it hang up.
      EXPECT_TRUE(caller.WaitFor([&] { return caller.Closed(); }, 10s)) << "the door serves on";
      const std::string page = testsupport::ReadFile(scratch.path + "/www/wall.html");
      EXPECT_NE(std::string::npos, page.find("</html>")) << "no page made after the visit";
      EXPECT_EQ(!hangUp, page.find("paged") != std::string::npos);
    }
  }
}

}  // namespace
