// vorlith-node run as a BBS runs it: the BBS writes its drop file into its
// node directory and starts the bridge with the caller's line; the caller
// sees the wall, their line is stored, the BBS's drop file is left as it was
// and the bridge's private records are gone afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "support/door_process.h"
#include "support/sysop_visit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Caller;
using testsupport::DoorProcess;
using namespace std::chrono_literals;

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string Door32Sys(int commType, int handle, int node) {
  return Join({std::to_string(commType), std::to_string(handle), "115200", "Test BBS 1.0", "12",
               "Jane Real", "Jane", "50", "45", "1", std::to_string(node)});
}

std::string DoorSys52(const std::string& port) {
  std::vector<std::string> l = {
      port,       "38400", "8",    "2",        "38400",    "Y",     "N",          "Y",
      "Y",        "John Smith",  "Springfield, IL", "555-1212", "555-1213", "", "110", "42",
      "01/01/99", "3600",  "60",   "GR",       "24"};
  while (l.size() < 52) l.push_back(l.size() == 35 ? "Smithy" : "0");
  return Join(l);
}

std::string DorInfo(const std::string& port) {
  return Join({"Vorlith Test BBS", "Sy", "Op", port, "19200 BAUD,N,8,1", "0", "ANNA", "KARENINA",
               "Moscow", "1", "30", "25"});
}

// A drop file a real board wrote, byte for byte.
std::string RealBoardFile(const std::string& name) {
  return testsupport::ReadFile(std::string(VORLITH_SOURCE_DIR) + "/tests/bbs/data/real-boards/" + name);
}

std::string ChainTxt(const std::string& rate) {
  return Join({"27", "EDITOR", "Bob Marx", "", "25", "M", "100", "10/14/91", "80", "25", "255", "0",
               "0", "1", "0", "86220.000", "/g/", "/d/", "911022.LOG", rate, "1",
               "B.U.G. Bytes BBS", "Pat Marr"});
}

// A BBS's node directory with its drop file, the wall's directory and a
// temp directory for the bridge's private records.
class BridgeVisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path.empty());
    for (const char* d : {"bbs", "wall", "tmp"}) fs::create_directory(scratch_.path + "/" + d);
  }

  std::string Bbs() const { return scratch_.path + "/bbs"; }
  std::string Wall() const { return scratch_.path + "/wall"; }
  std::string Tmp() const { return scratch_.path + "/tmp"; }
  std::string WallFile() const { return Wall() + "/vorlith.dat"; }

  std::string WriteDropFile(const std::string& name, const std::string& bytes) {
    const std::string path = Bbs() + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
  }

  std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + Tmp(), "VORLITH_SCREEN=none"};
    if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // The bridge with the caller's socket on `fds`, run from the BBS's directory.
  bool StartBridge(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::vector<std::pair<int, int>>& fds) {
    DoorProcess::Options o;
    o.args = {"run"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = env;
    o.cwd = Bbs();
    o.fds = fds;
    return bridge_.Start(testsupport::NodeTool(), o, error_);
  }

  // Connects `caller` to a socket pair whose door end becomes `doorFds`.
  bool StartWithCaller(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::vector<int>& doorFds, bool telnet) {
    int doorEnd = -1, callerEnd = -1;
    if (!testsupport::SocketPair(doorEnd, callerEnd)) return false;
    std::vector<std::pair<int, int>> fds{{0, -1}, {1, -1}};
    for (int fd : doorFds) {
      std::erase_if(fds, [&](const auto& m) { return m.first == fd; });
      fds.push_back({fd, doorEnd});
    }
    bool started = StartBridge(args, env, fds);
    close(doorEnd);
    caller_.Adopt(callerEnd, telnet);
    return started;
  }

  bool PrivateDirsGone() const { return fs::is_empty(Tmp()); }

  // Writes the line, ends it with Enter, and waits for the door's end.
  void WriteOnTheWall(const std::string& line) {
    ASSERT_TRUE(caller_.WaitForScreen(testsupport::kInputPrompt))
        << caller_.Screen().Text() << "stderr: " << bridge_.Stderr();
    ASSERT_TRUE(caller_.Type(line));
    ASSERT_TRUE(caller_.WaitForScreen(line)) << caller_.Screen().Text();
    ASSERT_TRUE(caller_.Type("\r"));
    std::optional<int> code = bridge_.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the visit did not end";
    EXPECT_EQ(0, *code) << bridge_.Stderr();
  }

  bool WallHasLastLine(const std::string& line) {
    const std::string wall = testsupport::ReadFile(WallFile());
    return wall.size() >= line.size() + 2 &&
           wall.compare(wall.size() - line.size() - 2, std::string::npos, line + "\r\n") == 0;
  }

  testsupport::ScratchDir scratch_;
  DoorProcess bridge_;
  Caller caller_;
  std::string error_;
};

std::string TenLineWall() {
  std::string wall;
  for (int i = 1; i <= 10; ++i) wall += "wall line " + std::to_string(i) + "\r\n";
  return wall;
}

TEST_F(BridgeVisitTest, Door32SysTelnetCallerOnTheInheritedSocket) {
  testsupport::WriteFile(WallFile(), TenLineWall());
  constexpr int kSocket = 5;
  const std::string drop = WriteDropFile("door32.sys", Door32Sys(2, kSocket, 3));
  struct stat before {};
  ASSERT_EQ(0, stat(drop.c_str(), &before));
  const std::string dropBytes = testsupport::ReadFile(drop);

  ASSERT_TRUE(StartWithCaller({drop, "--wall", Wall()}, Env(), {kSocket}, /*telnet=*/true)) << error_;
  ASSERT_TRUE(caller_.WaitForScreen("wall line 10")) << caller_.Screen().Text() << bridge_.Stderr();
  EXPECT_TRUE(caller_.Received(Caller::kWill, Caller::kOptEcho)) << "the socket is spoken to as telnet";

  // While the visit runs, the node's records stand in a directory only this
  // user may enter.
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(Tmp())) dirs.push_back(e.path());
  ASSERT_EQ(1u, dirs.size());
  struct stat dir {};
  ASSERT_EQ(0, stat(dirs[0].c_str(), &dir));
  EXPECT_EQ(0700u, dir.st_mode & 0777);
  EXPECT_TRUE(testsupport::FileExists((dirs[0] / "CONFIG.3").string()));
  EXPECT_EQ("Jane", testsupport::ShowRecord((dirs[0] / "RODIVO.3").string())["UserName"]);

  WriteOnTheWall("bridged by door32");
  EXPECT_TRUE(WallHasLastLine("bridged by door32")) << testsupport::ReadFile(WallFile());
  EXPECT_TRUE(PrivateDirsGone());
  struct stat after {};
  ASSERT_EQ(0, stat(drop.c_str(), &after));
  EXPECT_EQ(dropBytes, testsupport::ReadFile(drop)) << "the BBS's drop file is never changed";
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(BridgeVisitTest, DoorSys52LinesCallerOnStandardInputAndOutput) {
  const std::string drop = WriteDropFile("DOOR.SYS", DoorSys52("COM1:"));
  ASSERT_TRUE(StartWithCaller({drop, "--wall", Wall()}, Env({"VORLITH_COM1=stdio"}), {0, 1},
                              /*telnet=*/false))
      << error_;
  WriteOnTheWall("bridged by door.sys");
  EXPECT_TRUE(WallHasLastLine("bridged by door.sys")) << testsupport::ReadFile(WallFile());
  EXPECT_TRUE(PrivateDirsGone());
}

TEST_F(BridgeVisitTest, ChainTxtCallerOnTheLineGivenOnTheCommandLine) {
  const std::string drop = WriteDropFile("chain.txt", ChainTxt("2400"));
  ASSERT_TRUE(StartWithCaller({"--wall=" + Wall(), drop, "--line", "stdio,telnet"}, Env(), {0, 1},
                              /*telnet=*/true))
      << error_;
  WriteOnTheWall("bridged by chain.txt");
  EXPECT_TRUE(WallHasLastLine("bridged by chain.txt")) << testsupport::ReadFile(WallFile());
  EXPECT_TRUE(PrivateDirsGone());
}

TEST_F(BridgeVisitTest, EnigmaSocketModeTheDoorCallsTheBbsPort) {
  // The BBS listens on a port of its own and joins its caller to whoever
  // connects there; the door is told the port on the command line.
  testsupport::Listener bbs;
  ASSERT_GT(bbs.port, 0);
  const std::string line = "tcp-connect:127.0.0.1:" + std::to_string(bbs.port);

  const std::string drop = WriteDropFile("DOOR32.SYS", Door32Sys(2, 0, 1));
  ASSERT_TRUE(StartBridge({drop, "--wall", Wall(), "--line", line}, Env(), {{0, -1}, {1, -1}}))
      << error_;
  const int joined = bbs.Accept();
  ASSERT_GE(joined, 0) << bridge_.Stderr();
  caller_.Adopt(joined, /*telnet=*/false);
  WriteOnTheWall("through the BBS's port");
  EXPECT_TRUE(WallHasLastLine("through the BBS's port"));
  EXPECT_TRUE(PrivateDirsGone());
}

// ENiGMA's set-up as the README gives it: its own DOOR32.SYS (handle -1), the
// node from its placeholder, the door calling the BBS's port, and utf8=input
// for a UTF-8 caller whose keys ENiGMA passes on as typed.
TEST_F(BridgeVisitTest, EnigmaRecipeAUtf8CallersLineIsStoredAsCp437) {
  testsupport::Listener bbs;
  ASSERT_GT(bbs.port, 0);
  const std::string line = "tcp-connect:127.0.0.1:" + std::to_string(bbs.port) + ",utf8=input";

  const std::string drop = WriteDropFile("DOOR32.SYS", RealBoardFile("enigma-door32.sys"));
  ASSERT_TRUE(StartBridge({drop, "--wall", Wall(), "--node", "2", "--line", line}, Env(), {{0, -1}, {1, -1}}))
      << error_;
  const int joined = bbs.Accept();
  ASSERT_GE(joined, 0) << bridge_.Stderr();
  caller_.Adopt(joined, /*telnet=*/false);
  ASSERT_TRUE(caller_.WaitForScreen(testsupport::kInputPrompt)) << caller_.Screen().Text() << bridge_.Stderr();
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(Tmp())) dirs.push_back(e.path());
  ASSERT_EQ(1u, dirs.size());
  EXPECT_EQ("Ann Marit", testsupport::ShowRecord((dirs[0] / "RODIVO.2").string())["UserName"]);
  ASSERT_TRUE(caller_.Type("Gr\u00fc\u00dfe\r"));
  std::optional<int> code = bridge_.WaitExit();
  ASSERT_TRUE(code.has_value()) << "the visit did not end";
  EXPECT_EQ(0, *code) << bridge_.Stderr();
  EXPECT_TRUE(WallHasLastLine("Gr\x81\xe1" "e")) << testsupport::ReadFile(WallFile());
  EXPECT_TRUE(PrivateDirsGone());
}

TEST_F(BridgeVisitTest, TheSysopsSettingWinsOverTheDropFilesHandle) {
  // The BBS names descriptor 9, but hands the caller on standard input and
  // output, as the sysop's VORLITH_COM1 says.
  const std::string drop = WriteDropFile("DOOR32.SYS", Door32Sys(2, 9, 1));
  ASSERT_TRUE(StartWithCaller({drop, "--wall", Wall()}, Env({"VORLITH_COM1=stdio"}), {0, 1},
                              /*telnet=*/false))
      << error_;
  WriteOnTheWall("the sysop's line");
  EXPECT_TRUE(WallHasLastLine("the sysop's line"));
}

TEST_F(BridgeVisitTest, ATemplateConfigGivesTheNodesPort) {
  const std::string templateDir = scratch_.path + "/template";
  fs::create_directory(templateDir);
  std::string error;
  ASSERT_TRUE(testsupport::CreateRemoteNode(templateDir, {"ComPortNumber=2", "Macros1=Hello"}, error)) << error;
  const std::string drop = WriteDropFile("DOOR.SYS", DoorSys52("COM1:"));
  ASSERT_TRUE(StartWithCaller({drop, "--wall", Wall(), "--config", templateDir + "/CONFIG.1"},
                              Env({"VORLITH_COM2=stdio"}), {0, 1}, /*telnet=*/false))
      << error_;
  WriteOnTheWall("on COM2");
  EXPECT_TRUE(WallHasLastLine("on COM2"));
}

TEST_F(BridgeVisitTest, DorInfoLocalCallerAtTheSysopsScreenCapturesBesideTheWall) {
  ASSERT_TRUE(testsupport::TmuxSession::Available()) << "tmux is missing: make test installs it";
  const std::string drop = WriteDropFile("DORINFO1.DEF", DorInfo("COM0"));
  std::string command = "cd " + testsupport::ShellQuote(Wall()) + " && env -i PATH=/usr/bin:/bin TERM=xterm TMPDIR=" +
                        testsupport::ShellQuote(Tmp());
  if (const char* asan = getenv("ASAN_OPTIONS")) command += " ASAN_OPTIONS=" + testsupport::ShellQuote(asan);
  command += " " + testsupport::ShellQuote(testsupport::NodeTool()) + " run " + testsupport::ShellQuote(drop);
  testsupport::TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(tmux.WaitForScreen(std::string(testsupport::kInputPrompt))) << tmux.Capture();
  const std::string screen = tmux.Capture();
  EXPECT_NE(std::string::npos, screen.find("ANNA KARENINA")) << screen;
  EXPECT_NE(std::string::npos, screen.find("Moscow")) << screen;
  // Capture on (the status bar's Q), so the visit leaves its capture file.
  tmux.SendKeys("M-q");
  ASSERT_TRUE(tmux.WaitForScreen("Flags:[AscQf-]")) << tmux.Capture();
  tmux.SendText("typed at the console");
  ASSERT_TRUE(tmux.WaitForScreen("typed at the console")) << tmux.Capture();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return tmux.PaneDead(); })) << tmux.Capture();
  EXPECT_TRUE(WallHasLastLine("typed at the console")) << testsupport::ReadFile(WallFile());
  EXPECT_TRUE(testsupport::FileExists(Wall() + "/NVCAP1.CAP")) << "the capture file is beside the wall";
  EXPECT_TRUE(PrivateDirsGone());
}

TEST_F(BridgeVisitTest, ADropFileWithAMissingLineRunsNothing) {
  std::string shortFile = DoorSys52("COM1:");
  shortFile = shortFile.substr(0, shortFile.find("GR\r\n"));  // lines 1..19
  const std::string drop = WriteDropFile("DOOR.SYS", shortFile);
  ASSERT_TRUE(StartBridge({drop, "--wall", Wall()}, Env({"VORLITH_COM1=stdio"}), {{0, -1}, {1, -1}}))
      << error_;
  std::optional<int> code = bridge_.WaitExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(2, *code);
  EXPECT_EQ("vorlith-node: " + drop + ": line 20 (graphics) is missing\n", bridge_.Stderr());
  EXPECT_TRUE(fs::is_empty(Wall())) << "the door did not run";
  EXPECT_TRUE(PrivateDirsGone());
}

// What a BBS may hand over that is no caller's line: a pipe (its own output),
// a socket waiting for connections (on loopback) or one for datagrams. ends[1]
// is handed over; ends[0] (for a pipe) is the other end.
constexpr int kPipe = -1, kListening = SOCK_STREAM;
bool MakeHandle(int kind, int ends[2]) {
  if (kind == kPipe) return pipe2(ends, O_CLOEXEC) == 0;
  ends[1] = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ends[1] >= 0 && bind(ends[1], reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0 &&
         (kind != kListening || listen(ends[1], 1) == 0);
}

TEST_F(BridgeVisitTest, RefusedBeforeTheDoorRuns) {
  const std::string templateDir = scratch_.path + "/template";
  fs::create_directory(templateDir);
  std::string error;
  ASSERT_TRUE(testsupport::CreateRemoteNode(templateDir, {"ComPortNumber=9"}, error)) << error;
  testsupport::WriteFile(scratch_.path + "/CONFIG.short", std::string(100, '\0'));
  struct Row {
    const char* what;
    const char* name;
    std::string bytes;
    std::vector<std::string> env;
    std::vector<std::string> more;
    const char* error;
    int handAt = -1;  // the bridge's descriptor handed over as `hand`
    int hand = kPipe;
  };
  const Row rows[] = {
      {"a remote caller and no line", "DOOR.SYS", DoorSys52("COM1:"), {}, {},
       "hands over no line: give --line (stdio or stdio,telnet"},
      {"ENiGMA's handle -1 and no line", "DOOR32.SYS", RealBoardFile("enigma-door32.sys"), {}, {},
       "hands over no line: give --line"},
      {"a handle that is a pipe", "DOOR32.SYS", Door32Sys(2, 1, 1), {}, {},
       "line 2 (comm handle) descriptor 1 is a pipe, not the caller's socket or terminal", 1},
      {"a handle that is a listening socket", "DOOR32.SYS", Door32Sys(2, 5, 1), {}, {},
       "line 2 (comm handle) descriptor 5 is a listening socket, not the caller's socket", 5, kListening},
      {"a handle that is a datagram socket", "DOOR32.SYS", Door32Sys(2, 5, 1), {}, {},
       "line 2 (comm handle) descriptor 5 is a socket that carries no connection", 5, SOCK_DGRAM},
      {"a handle that is a device but no terminal", "DOOR32.SYS", Door32Sys(1, 0, 1), {}, {},
       "line 2 (comm handle) descriptor 0 is a device that is no terminal"},
      {"node 0", "DOOR.SYS", DoorSys52("COM0:"), {}, {"--node", "0"}, "--node 0: a node number 1..255"},
      {"node 256", "DOOR.SYS", DoorSys52("COM0:"), {}, {"--node", "256"}, "--node 256: a node number"},
      {"a node that is no number", "DOOR.SYS", DoorSys52("COM0:"), {}, {"--node=%N"}, "--node %N: a node number"},
      {"a handle the BBS did not pass", "DOOR32.SYS", Door32Sys(2, 9, 1), {}, {},
       "line 2 (comm handle) descriptor 9 is not open"},
      {"a name of no drop file", "USERINFO.DAT", DoorSys52("COM1:"), {}, {},
       "not a drop file the door reads"},
      {"a template whose port is no COM port", "DOOR.SYS", DoorSys52("COM1:"), {"VORLITH_COM1=stdio"},
       {"--config", templateDir + "/CONFIG.1"}, "ComPortNumber 9 is outside 1..8"},
      {"a template shorter than a node configuration", "DOOR.SYS", DoorSys52("COM0:"), {},
       {"--config", scratch_.path + "/CONFIG.short"}, "100 bytes, shorter than a node configuration"},
      {"a wall directory that is not there", "DOOR.SYS", DoorSys52("COM0:"), {},
       {"--wall", scratch_.path + "/nowhere"}, "no such directory"},
      // Named as the sysop gave it, not as the VORLITH_COM1 it would become.
      {"a line setting the door cannot take", "DOOR.SYS", DoorSys52("COM1:"), {},
       {"--line", "tcp-listen:nowhere"}, "vorlith-node: --line: "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string drop = WriteDropFile(r.name, r.bytes);
    DoorProcess bridge;
    DoorProcess::Options o;
    o.args = {"run", drop, "--wall", Wall()};
    o.args.insert(o.args.end(), r.more.begin(), r.more.end());
    o.env = Env(r.env);
    o.fds = {{0, -1}, {1, -1}};
    int ends[2] = {-1, -1};
    if (r.handAt >= 0) {
      ASSERT_TRUE(MakeHandle(r.hand, ends));
      std::erase_if(o.fds, [&](const auto& m) { return m.first == r.handAt; });
      o.fds.push_back({r.handAt, ends[1]});
    }
    ASSERT_TRUE(bridge.Start(testsupport::NodeTool(), o, error_)) << error_;
    for (int end : ends)
      if (end >= 0) close(end);
    std::optional<int> code = bridge.WaitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(2, *code);
    const std::string err = bridge.Stderr();
    EXPECT_NE(std::string::npos, err.find(r.error)) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_TRUE(fs::is_empty(Wall()));
    EXPECT_TRUE(PrivateDirsGone());
  }
}

// A BBS that runs its doors as its own user, with a wall directory (or a lock
// file left there) that root made: the caller would type their line for
// nothing, so the bridge refuses before the door runs. Run by root, the
// bridge runs as nobody, for whom root's files are what they are for the BBS.
TEST_F(BridgeVisitTest, AWallTheDoorCannotWriteIsRefusedBeforeTheCallerTypes) {
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  std::string nodeTool = testsupport::NodeTool();
  if (root) {
    // nobody must reach the programs, the drop file and its own TMPDIR. The
    // build tree may lie where nobody cannot go (a checkout in root's home):
    // the programs run from a copy in the scratch directory.
    for (const std::string& d : {scratch_.path, Bbs()}) fs::permissions(d, fs::perms(0755));
    fs::permissions(Tmp(), fs::perms(01777));
    const std::string bin = scratch_.path + "/bin";
    fs::create_directory(bin);
    fs::permissions(bin, fs::perms(0755));
    for (const std::string& program : {testsupport::NodeTool(), testsupport::DoorBinary()})
      fs::copy_file(program, bin + "/" + fs::path(program).filename().string());
    nodeTool = bin + "/vorlith-node";
  }
  const std::string readOnlyWall = scratch_.path + "/readonly";
  fs::create_directory(readOnlyWall);
  const std::string lockedWall = scratch_.path + "/lockedout";
  fs::create_directory(lockedWall);
  testsupport::WriteFile(lockedWall + "/vorlith.lck", "");
  fs::permissions(lockedWall + "/vorlith.lck", fs::perms(0444));
  fs::permissions(lockedWall, fs::perms(root ? 0777 : 0755));
  fs::permissions(readOnlyWall, fs::perms(0555));
  // A directory the door may write, and in it a file of the store's it cannot
  // use as the store will (as after one run by root): the wall kept read-only,
  // a history it cannot append to, files that are no plain files.
  auto wallDirWith = [&](const std::string& name, const std::function<void(const std::string&)>& make) {
    const std::string dir = scratch_.path + "/" + name;
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms(root ? 0777 : 0755));
    make(dir);
    return dir;
  };
  auto readOnlyFile = [](const char* file) {
    return [file](const std::string& dir) {
      testsupport::WriteFile(dir + "/" + file, "");
      fs::permissions(dir + "/" + file, fs::perms(0444));
    };
  };
  const std::string elsewhere = scratch_.path + "/elsewhere";
  testsupport::WriteFile(elsewhere, "");
  const std::string readOnlyDat = wallDirWith("readonly-dat", readOnlyFile("vorlith.dat"));
  const std::string readOnlyHistory = wallDirWith("readonly-history", readOnlyFile("vorlith.history.jsonl"));
  // The door finds its files in any letters, so the check does too.
  const std::string readOnlyCapitalDat = wallDirWith("readonly-capital-dat", readOnlyFile("VORLITH.DAT"));
  const std::string readOnlyMixedHistory = wallDirWith("readonly-mixed-history", readOnlyFile("Vorlith.History.JSONL"));
  const std::string linkedDat = wallDirWith("linked-dat", [&](const std::string& dir) {
    fs::create_symlink(elsewhere, dir + "/vorlith.dat");
  });
  const std::string linkedHistory = wallDirWith("linked-history", [&](const std::string& dir) {
    fs::create_symlink(elsewhere, dir + "/vorlith.history.jsonl");
  });
  const std::string fifoLock = wallDirWith("fifo-lock", [&](const std::string& dir) {
    ASSERT_EQ(0, mkfifo((dir + "/vorlith.lck").c_str(), 0666));
  });
  const std::string drop = WriteDropFile("DOOR.SYS", DoorSys52("COM0:"));
  fs::permissions(drop, fs::perms(0644));
  struct Row {
    const char* what;
    std::string wall;
    const char* error;
  };
  const Row rows[] = {
      {"a directory it cannot write", readOnlyWall, "the door cannot write there"},
      {"a lock file it cannot open", lockedWall, "the door cannot open vorlith.lck there"},
      {"a wall it cannot replace", readOnlyDat, "the door cannot replace vorlith.dat there"},
      {"a history it cannot append to", readOnlyHistory, "the door cannot append to vorlith.history.jsonl there"},
      {"a wall in capitals it cannot replace", readOnlyCapitalDat, "the door cannot replace VORLITH.DAT there"},
      {"a history in other letters it cannot append to", readOnlyMixedHistory,
       "the door cannot append to Vorlith.History.JSONL there"},
      {"a wall that is a symbolic link", linkedDat, "vorlith.dat there is a symbolic link"},
      {"a history that is a symbolic link", linkedHistory, "vorlith.history.jsonl there is a symbolic link"},
      {"a lock that is a FIFO", fifoLock, "vorlith.lck there is not a plain file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DoorProcess bridge;
    DoorProcess::Options o;
    o.args = {"run", drop, "--wall", r.wall};
    o.env = Env();
    o.fds = {{0, -1}, {1, -1}};
    if (root) o.user = kNobody;
    ASSERT_TRUE(bridge.Start(nodeTool, o, error_)) << error_;
    std::optional<int> code = bridge.WaitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(2, *code) << bridge.Stderr();
    const std::string err = bridge.Stderr();
    EXPECT_NE(std::string::npos, err.find(r.error)) << err;
    EXPECT_NE(std::string::npos, err.find("so no caller's line could be stored")) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    if (fs::is_symlink(r.wall + "/vorlith.dat") || fs::exists(r.wall + "/vorlith.dat")) {
      EXPECT_EQ(0u, fs::file_size(r.wall + "/vorlith.dat")) << "the door ran";
    }
  }
  EXPECT_EQ("", testsupport::ReadFile(elsewhere)) << "written through a link";
  EXPECT_TRUE(PrivateDirsGone());
}

// The BBS's SIGHUP (its caller has gone, the terminal's master kept open)
// reaches the door through the bridge: the visit ends as a carrier loss, at
// once, and the bridge ends with the door.
TEST_F(BridgeVisitTest, SighupEndsTheVisitAsACarrierLossAndTheBridgeWithIt) {
  const std::string drop = WriteDropFile("DOOR32.SYS", RealBoardFile("enigma-door32.sys"));
  ASSERT_TRUE(StartWithCaller({drop, "--wall", Wall(), "--line", "stdio"}, Env(), {0, 1}, false)) << error_;
  ASSERT_TRUE(caller_.WaitForScreen(testsupport::kInputPrompt)) << caller_.Screen().Text() << bridge_.Stderr();
  ASSERT_TRUE(caller_.Type("never sent"));
  ASSERT_TRUE(caller_.WaitForScreen("never sent"));
  ASSERT_TRUE(bridge_.Signal(SIGHUP));
  std::optional<int> code = bridge_.WaitExit(10s);
  ASSERT_TRUE(code.has_value()) << "the door still runs";
  EXPECT_EQ(0, *code) << "a carrier loss is the door's own end: " << bridge_.Stderr();
  EXPECT_TRUE(PrivateDirsGone());
  EXPECT_FALSE(testsupport::FileExists(WallFile()));
}

// A BBS that signals the door's process group: the door gets the SIGHUP and
// the bridge's copy of it right after, one hang-up, not a door killed by the
// second.
TEST_F(BridgeVisitTest, ASighupToTheProcessGroupIsOneHangUp) {
  const std::string drop = WriteDropFile("DOOR32.SYS", RealBoardFile("enigma-door32.sys"));
  int doorEnd = -1, callerEnd = -1;
  ASSERT_TRUE(testsupport::SocketPair(doorEnd, callerEnd));
  DoorProcess::Options o;
  o.args = {"run", drop, "--wall", Wall(), "--line", "stdio"};
  o.env = Env();
  o.cwd = Bbs();
  o.fds = {{0, doorEnd}, {1, doorEnd}};
  o.newSession = true;  // a process group of its own, as a BBS starts its doors
  ASSERT_TRUE(bridge_.Start(testsupport::NodeTool(), o, error_)) << error_;
  close(doorEnd);
  caller_.Adopt(callerEnd, false);
  ASSERT_TRUE(caller_.WaitForScreen(testsupport::kInputPrompt)) << caller_.Screen().Text() << bridge_.Stderr();
  ASSERT_TRUE(bridge_.SignalGroup(SIGHUP));
  std::optional<int> code = bridge_.WaitExit(10s);
  ASSERT_TRUE(code.has_value()) << "the door still runs";
  EXPECT_EQ(0, *code) << "the door ended the visit itself: " << bridge_.Stderr();
  EXPECT_TRUE(PrivateDirsGone());
}

// The bridge killed outright, as a BBS that gives up on a door may do: the door
// must not go on serving the caller while the BBS gives the node to the next
// one. It ends as on a hang-up, its record written back with the carrier lost.
TEST_F(BridgeVisitTest, ADoorWhoseBridgeIsKilledEndsAsOnAHangUp) {
  const std::string drop = WriteDropFile("DOOR32.SYS", Door32Sys(2, 5, 1));
  ASSERT_TRUE(StartWithCaller({drop, "--wall", Wall()}, Env(), {5}, /*telnet=*/true)) << error_;
  ASSERT_TRUE(caller_.WaitForScreen(testsupport::kInputPrompt)) << caller_.Screen().Text() << bridge_.Stderr();
  ASSERT_TRUE(bridge_.Signal(SIGKILL));
  ASSERT_TRUE(bridge_.WaitExit().has_value());
  // The door held the caller's socket: it is closed once the door has gone.
  EXPECT_TRUE(caller_.WaitFor([&] { return caller_.Closed(); }, 10s)) << "the door serves on";
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(Tmp())) dirs.push_back(e.path());
  ASSERT_EQ(1u, dirs.size()) << "the killed bridge could not clean up";
  EXPECT_EQ("1", testsupport::ShowRecord((dirs[0] / "RODIVO.1").string())["CarrierLost"]);
  EXPECT_FALSE(testsupport::FileExists(WallFile()));
}

// Callers of many nodes at once over telnet, each typing a line and hanging
// up at once: every line is stored once, and the wall is the history's last ten.
TEST_F(BridgeVisitTest, ManyNodesAtOnceOverTelnetLoseNoLine) {
  constexpr int kNodes = 12;
  const std::string drop = WriteDropFile("DOOR.SYS", DoorSys52("COM1:"));
  std::vector<std::unique_ptr<DoorProcess>> bridges;
  std::vector<std::unique_ptr<testsupport::Caller>> callers;
  for (int n = 1; n <= kNodes; ++n) {
    bridges.push_back(std::make_unique<DoorProcess>());
    DoorProcess::Options o;
    o.args = {"run", drop, "--wall", Wall(), "--node", std::to_string(n), "--line", "tcp-listen:127.0.0.1:0"};
    o.env = Env();
    o.cwd = Bbs();
    o.fds = {{0, -1}, {1, -1}};
    ASSERT_TRUE(bridges.back()->Start(testsupport::NodeTool(), o, error_)) << error_;
  }
  for (auto& b : bridges) {
    ASSERT_TRUE(b->WaitForStderr("waiting for a caller on")) << b->Stderr();
    callers.push_back(std::make_unique<testsupport::Caller>());
    ASSERT_TRUE(callers.back()->Connect(testsupport::ListeningPort(b->Stderr()), /*telnet=*/true)) << b->Stderr();
  }
  for (auto& c : callers) ASSERT_TRUE(c->WaitForScreen(testsupport::kInputPrompt)) << c->Screen().Text();
  for (int n = 1; n <= kNodes; ++n) {
    ASSERT_TRUE(callers[n - 1]->Type("node " + std::to_string(n) + " was here\r"));
    callers[n - 1]->HangUp();
  }
  for (auto& b : bridges) {
    std::optional<int> code = b->WaitExit();
    ASSERT_TRUE(code.has_value()) << "a visit did not end";
    EXPECT_EQ(0, *code) << b->Stderr();
  }
  const history::ReadResult h = history::Read(Wall() + "/vorlith.history.jsonl");
  EXPECT_EQ(0u, h.damaged);
  std::multiset<std::string> stored;
  for (const history::Entry& e : h.entries) stored.insert(e.bytes);
  for (int n = 1; n <= kNodes; ++n) EXPECT_EQ(1u, stored.count("node " + std::to_string(n) + " was here")) << n;
  ASSERT_EQ(static_cast<size_t>(kNodes), h.entries.size());
  std::vector<std::string> lastTen;
  for (size_t i = h.entries.size() - 10; i < h.entries.size(); ++i) lastTen.push_back(h.entries[i].bytes);
  EXPECT_EQ(Join(lastTen), testsupport::ReadFile(WallFile()));
  EXPECT_TRUE(PrivateDirsGone());
}

TEST_F(BridgeVisitTest, SigtermEndsTheDoorAndTheBridgeCleansUp) {
  const std::string drop = WriteDropFile("DOOR32.SYS", Door32Sys(2, 5, 1));
  ASSERT_TRUE(StartWithCaller({drop, "--wall", Wall()}, Env(), {5}, /*telnet=*/true)) << error_;
  ASSERT_TRUE(caller_.WaitForScreen(testsupport::kInputPrompt)) << caller_.Screen().Text() << bridge_.Stderr();
  ASSERT_FALSE(PrivateDirsGone());
  ASSERT_TRUE(bridge_.Signal(SIGTERM));
  std::optional<int> code = bridge_.WaitExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(128 + SIGTERM, *code) << bridge_.Stderr();
  EXPECT_TRUE(PrivateDirsGone());
}

// The drop files real boards wrote, each with the line its set-up gives the
// bridge: the caller reaches the input box, the door's record names them, the
// line is stored. A socket that carries plain bytes (Synchronet's Socket I/O)
// is spoken to without telnet. --line (else the sysop's VORLITH_COM1) decides
// over what the drop file says: WWIV and Synchronet write comm type 0 (local)
// for a remote caller, ENiGMA a handle of -1; --node over its node.
struct RealBoard {
  const char* file;  // in tests/bbs/data/real-boards
  const char* name;  // as the BBS names it
  std::vector<std::string> line;
  std::vector<int> doorFds;
  bool telnet;
  const char* user;
  int node;
  std::vector<std::string> env = {};
};

class RealBoardBridgeTest : public BridgeVisitTest, public ::testing::WithParamInterface<RealBoard> {};

TEST_P(RealBoardBridgeTest, TheDropFileRunsAVisitOnTheLineItsSetUpGives) {
  const RealBoard& r = GetParam();
  const std::string drop = WriteDropFile(
      r.name, testsupport::ReadFile(std::string(VORLITH_SOURCE_DIR) + "/tests/bbs/data/real-boards/" + r.file));
  std::vector<std::string> args{drop, "--wall", Wall()};
  args.insert(args.end(), r.line.begin(), r.line.end());
  ASSERT_TRUE(StartWithCaller(args, Env(r.env), r.doorFds, r.telnet)) << error_;
  ASSERT_TRUE(caller_.WaitForScreen(testsupport::kInputPrompt))
      << caller_.Screen().Text() << "stderr: " << bridge_.Stderr();
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(Tmp())) dirs.push_back(e.path());
  ASSERT_EQ(1u, dirs.size());
  std::map<std::string, std::string> record =
      testsupport::ShowRecord((dirs[0] / ("RODIVO." + std::to_string(r.node))).string());
  EXPECT_EQ(r.user, record["UserName"]);
  EXPECT_EQ("0", record["LocalOnly"]);
  if (!r.telnet) {
    EXPECT_EQ(std::string::npos, caller_.Raw().find('\xff')) << "no telnet on a plain line";
  }
  WriteOnTheWall("from a real board");
  EXPECT_TRUE(WallHasLastLine("from a real board")) << testsupport::ReadFile(WallFile());
  EXPECT_TRUE(PrivateDirsGone());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, RealBoardBridgeTest,
    ::testing::Values(
        RealBoard{"wwiv-5.9-remote-chain.txt", "chain.txt", {"--line", "stdio"}, {0, 1}, false, "JANE CALLER", 1},
        RealBoard{"wwiv-5.9-remote-door.sys", "door.sys", {"--line", "fd:5,telnet"}, {5}, true, "JANE CALLER", 1},
        RealBoard{"synchronet-3.22-socket-door32.sys", "door32.sys", {"--line", "fd:5"}, {5}, false, "Jane Caller", 2},
        RealBoard{"enigma-door32.sys", "door32.sys", {"--line", "stdio"}, {0, 1}, false, "Ann Marit", 1},
        RealBoard{"enigma-door.sys", "DOOR.SYS", {"--line", "stdio"}, {0, 1}, false, "Ann Marit", 1},
        RealBoard{"enigma-door32.sys", "DOOR32.SYS", {}, {0, 1}, false, "Ann Marit", 1, {"VORLITH_COM1=stdio"}},
        RealBoard{"wwiv-5.9-remote-door32.sys", "door32.sys", {"--line", "fd:5"}, {5}, false, "JANE CALLER", 1},
        RealBoard{"synchronet-3.22-stdio-door32.sys", "DOOR32.SYS", {"--line", "stdio"}, {0, 1}, false, "Jane Caller", 2},
        RealBoard{"wwiv-5.9-remote-chain.txt", "chain.txt", {"--line", "fd:5", "--node", "3"}, {5}, false, "JANE CALLER", 3},
        RealBoard{"wwiv-5.9-remote-door.sys", "door.sys", {"--line", "stdio", "--node=4"}, {0, 1}, false, "JANE CALLER", 4},
        // WWIV's DOOR32 (Socket) exec mode as the README sets it up.
        RealBoard{"wwiv-5.9-remote-door.sys", "door.sys", {"--node", "2", "--line", "fd:5,telnet"}, {5}, true, "JANE CALLER", 2}),
    [](const ::testing::TestParamInfo<RealBoard>& info) {
      std::string name;
      for (char c : std::string(info.param.file)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + "_" + std::to_string(info.index);
    });

}  // namespace
