#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/host/door_process.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "support/door_process.h"
#include "support/host_files.h"
#include "support/pty_door.h"

namespace host {
namespace {

// --- Fixtures -------------------------------------------------------------

// Sets variables of this process's environment for one test and puts them back.
class ScopedEnv {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The settings of a door with no caller's line and no sysop's terminal.
void HeadlessSettings(ScopedEnv& env) {
  for (int n = 1; n <= 8; ++n) env.Set("VORLITH_COM" + std::to_string(n), std::nullopt);
  for (const char* name : {"VORLITH_ROWS", "VORLITH_VIDEO", "VORLITH_HEAP", "VORLITH_CLOCK_RATE"})
    env.Set(name, std::nullopt);
  env.Set("VORLITH_SCREEN", "none");
}

// Whatever the door writes to standard error while it runs.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  std::string Finish() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::string text;
    std::rewind(file_);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
    std::fclose(file_);
    return text;
  }

 private:
  FILE* file_;
  int saved_;
};

int RunDoor(void (*program)(), std::vector<std::string> args = {"1"}) {
  std::vector<std::string> storage = {"vorlith"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  // The door holds the end signals back after its run, for the process's
  // end; this one runs on.
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  const int code = RunDoorProcess(static_cast<int>(storage.size()), argv.data(), program);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return code;
}

// --- Door programs --------------------------------------------------------

bool g_programRan = false;

void NoteRun() { g_programRan = true; }

void ShowThenFailToWrite() {
  platform::ConsoleWriteLn("Welcome to the wall");
  platform::RunError(101, "Disk write error", "VORLITH.DAT");
}

void ReportBoxLine() {
  platform::ReportFatalLine("\xC4\xC4 Caf\x82 closed \xFE");
  platform::Halt(3);
}

// Ends with the node number plus 100 when it saw the test's variable.
void EchoNodeAndEnvironment() {
  int code = std::atoi(platform::ParamStr(1).c_str());
  if (platform::GetEnv("H3_DOOR_MARK") == "seen" && platform::ParamCount() == 2) code += 100;
  platform::Halt(code);
}

// --- Headless --------------------------------------------------------------

TEST(DoorProcess, HeadlessFatalLineGoesToStandardError) {
  ScopedEnv env;
  HeadlessSettings(env);
  StderrCapture capture;
  const int code = RunDoor(ShowThenFailToWrite);
  const std::string err = capture.Finish();
  EXPECT_EQ(code, 101);
  // Only the line that says why the door ended; ordinary output stays local.
  EXPECT_EQ(err, "Runtime error 101: Disk write error (VORLITH.DAT)\n");
}

TEST(DoorProcess, HeadlessFatalLineIsShownAsUtf8) {
  ScopedEnv env;
  HeadlessSettings(env);
  StderrCapture capture;
  const int code = RunDoor(ReportBoxLine);
  EXPECT_EQ(capture.Finish(), "\u2500\u2500 Caf\u00E9 closed \u25A0\n");
  EXPECT_EQ(code, 3);
}

void LocalKeysOnlyThenEnd() {
  platform::LocalKeysOnly();
  platform::Halt(0);
}

TEST(DoorProcess, HeadlessLocalNodeSaysNobodyCanType) {
  ScopedEnv env;
  HeadlessSettings(env);
  StderrCapture capture;
  EXPECT_EQ(RunDoor(LocalKeysOnlyThenEnd), 0);
  EXPECT_EQ(capture.Finish(),
            "vorlith: the node is local (LocalOnly=1) and there is no sysop's screen: nobody can type; "
            "the visit ends at its idle limit\n");
}

// An exit step that gets the BBS's signal while it still runs: a BBS sends
// SIGHUP (or SIGTERM) once the door has closed its line, and the door looks at
// its host sources before it ends.
int g_signalInTheEnd = 0;
platform::ExitStep g_nextStep = nullptr;

void SignalArrivesDuringTheEnd() {
  platform::ExitProc = g_nextStep;
  raise(g_signalInTheEnd);
  const uint32_t start = platform::TickCount();
  while (platform::TickCount() - start < 3) platform::KeyPressed();
}

void EndWithSeven() {
  g_nextStep = platform::ExitProc;
  platform::ExitProc = SignalArrivesDuringTheEnd;
  platform::Halt(7);
}

void ReturnNormally() {
  g_nextStep = platform::ExitProc;
  platform::ExitProc = SignalArrivesDuringTheEnd;
}

TEST(DoorProcess, ASignalAfterTheProgramHasEndedLeavesItsExitCode) {
  const struct {
    const char* name;
    void (*program)();
    int signo;
    int code;
  } rows[] = {
      {"Halt(7), then SIGHUP", EndWithSeven, SIGHUP, 7},
      {"Halt(7), then SIGTERM", EndWithSeven, SIGTERM, 7},
      {"a normal return, then SIGHUP", ReturnNormally, SIGHUP, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv env;
    HeadlessSettings(env);
    g_signalInTheEnd = row.signo;
    EXPECT_EQ(RunDoor(row.program), row.code);
  }
}

TEST(DoorProcess, ProgramSeesCommandLineAndEnvironment) {
  ScopedEnv env;
  HeadlessSettings(env);
  env.Set("H3_DOOR_MARK", "seen");
  EXPECT_EQ(RunDoor(EchoNodeAndEnvironment, {"7", "ignored"}), 107);
  // And again in the same process: nothing of the first run is left over.
  EXPECT_EQ(RunDoor(EchoNodeAndEnvironment, {"9", "x"}), 109);
}

// The lowest descriptor number free now: the next one the door itself would open.
int LowestFreeDescriptor() {
  const int fd = dup(STDERR_FILENO);
  if (fd >= 0) close(fd);
  return fd;
}

TEST(DoorProcess, AClosedInheritedDescriptorStopsTheDoorBeforeItOpensItsOwn) {
  ScopedEnv env;
  HeadlessSettings(env);
  g_programRan = false;
  StderrCapture capture;
  // The number the door's own first descriptor would get: with the check made
  // late, the door took its own descriptor for the caller's line.
  const int fd = LowestFreeDescriptor();
  ASSERT_GE(fd, 0);
  env.Set("VORLITH_COM1", "fd:" + std::to_string(fd));
  const int code = RunDoor(NoteRun);
  const std::string err = capture.Finish();
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(g_programRan);
  EXPECT_EQ(err, "VORLITH_COM1: descriptor " + std::to_string(fd) + " is not open\n");
  EXPECT_LT(fcntl(fd, F_GETFD), 0) << "the door left a descriptor open";
}

// The door run headless with one setting changed: it must end with 2 before
// its program runs. What it wrote to stderr.
std::string StoppedBySetting(const std::string& variable, const std::string& value) {
  ScopedEnv env;
  HeadlessSettings(env);
  env.Set(variable, value);
  g_programRan = false;
  StderrCapture capture;
  const int code = RunDoor(NoteRun);
  const std::string err = capture.Finish();
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(g_programRan);
  return err;
}

// A descriptor a BBS hands over that is no caller's line: the door would
// write its screens into the BBS's own output and wait for nobody.
TEST(DoorProcess, AnInheritedDescriptorThatIsNoSocketOrTerminalStopsTheDoor) {
  int ends[2];
  ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
  std::string pattern = (std::filesystem::temp_directory_path() / "door-line-file-XXXXXX").string();
  const int regular = mkstemp(pattern.data());
  ASSERT_GE(regular, 0);
  unlink(pattern.c_str());
  // Sockets with no caller on them: one waiting for connections (on loopback),
  // one for datagrams.
  const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listening, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback));
  ASSERT_EQ(0, listen(listening, 1));
  const int datagrams = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(datagrams, 0);
  const struct {
    const char* name;
    int fd;
    const char* what;
  } rows[] = {
      {"the write end of a pipe", ends[1], "a pipe, not a socket or a terminal"},
      {"the read end of a pipe", ends[0], "a pipe, not a socket or a terminal"},
      {"a file", regular, "a file, not a socket or a terminal"},
      {"a listening socket", listening, "a listening socket, not a caller's line"},
      {"a datagram socket", datagrams, "a socket that carries no connection, not a caller's line"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string err = StoppedBySetting("VORLITH_COM1", "fd:" + std::to_string(row.fd));
    EXPECT_EQ(err, "VORLITH_COM1: descriptor " + std::to_string(row.fd) + " is " + row.what + "\n");
  }
  for (int fd : {ends[0], ends[1], regular, listening, datagrams}) close(fd);
}

TEST(DoorProcess, BadSettingStopsBeforeTheDoorStarts) {
  const struct {
    const char* variable;
    const char* value;
  } kRows[] = {
      {"VORLITH_ROWS", "24"},
      {"VORLITH_SCREEN", "colour"},
      {"VORLITH_VIDEO", "hercules"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.variable);
    const std::string err = StoppedBySetting(row.variable, row.value);
    EXPECT_EQ(err.rfind(std::string(row.variable) + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(row.value), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

// --- On a terminal (a pseudo-terminal, the door in a child process) --------

void ReadyThenAnyKeyEnds() {
  platform::ConsoleWrite("READY");
  const uint8_t c = platform::ReadKey();
  platform::Halt(c == 0 ? platform::ReadKey() : c);  // an extended key ends with its scan code
}

void HiddenCursorBellThenAnyKeyEnds() {
  platform::Regs r;
  r.ax = 0x0100;  // cursor shape: start line with bit 5 set hides it
  r.cx = 0x2000;
  platform::VideoInterrupt(r);
  platform::ConsoleWrite("READY\a");
  platform::ReadKey();
  platform::Halt(0);
}

void ReadyOnStandardErrorThenAnyKeyEnds() {
  platform::ReportFatalLine("READY");
  platform::ReadKey();
  platform::Halt(0);
}

void ReadyThenAbort() {
  platform::ConsoleWrite("READY");
  while (!platform::KeyPressed()) {
  }
  std::abort();
}

// A directory for the programs below, chosen before the door's process starts.
std::string g_fileDir;

std::string FileInDir(const char* name) { return g_fileDir + "/" + name; }

// A rewrite of FILE.DAT under way (written, not closed) while the door waits.
void ReadyWithARewriteUnderWay() {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // some of the signals would leave a core file
  platform::TextFile f;
  platform::Assign(f, FileInDir("FILE.DAT"));
  platform::IoCheck(platform::Rewrite(f), "rewrite", f.name);
  platform::IoCheck(platform::Write(f, std::string(300, 'n')), "write", f.name);
  platform::ConsoleWrite("READY");
  for (;;) platform::ReadKey();
}

// Writes more than the file size limit allows.
void WritePastTheFileSizeLimit() {
  const rlimit limit{64, 64};
  setrlimit(RLIMIT_FSIZE, &limit);
  platform::TextFile f;
  platform::Assign(f, FileInDir("FILE.DAT"));
  platform::IoCheck(platform::Rewrite(f), "rewrite", f.name);
  platform::IoCheck(platform::Write(f, std::string(300, 'n')), "write", f.name);
  platform::IoCheck(platform::Close(f), "close", f.name);
  platform::Halt(0);
}

// Names in the directory other than FILE.DAT: temporary files left behind.
std::vector<std::string> Leftovers() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(g_fileDir)) {
    const std::string name = entry.path().filename().string();
    if (name != "FILE.DAT") names.push_back(name);
  }
  return names;
}

// A scratch directory holding FILE.DAT with "old", for the programs above.
struct FileDir {
  FileDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "door-signal-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) g_fileDir = pattern;
    std::ofstream(FileInDir("FILE.DAT"), std::ios::binary) << "old";
  }
  ~FileDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_fileDir, ec);
  }
  std::string Content() { return testsupport::ReadFile(FileInDir("FILE.DAT")); }
};

using testsupport::PtyDoor;

bool Cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

TEST(DoorProcessOnTerminal, EveryEndGivesTheTerminalBack) {
  const struct {
    const char* name;
    std::string keys;  // typed by the sysop, or
    int signo;         // sent by the BBS
    int exitCode;
  } kRows[] = {
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
      {"Ctrl-C is the break", "\x03", 0, 255},
      {"a key ends the program normally", "q", 0, 'q'},
      {"Ctrl-F10 reaches the program as its scan code", "\033[21;5~", 0, 103},
      {"a lone ESC after the time-out", "\033", 0, 27},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    PtyDoor door(ReadyThenAnyKeyEnds);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForOutput("READY")) << door.output();
    EXPECT_FALSE(Cooked(door.Modes())) << "the door runs the terminal raw";

    if (row.signo != 0) {
      door.Signal(row.signo);
    } else {
      door.Type(row.keys);
    }
    const std::optional<int> status = door.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), row.exitCode);
    EXPECT_TRUE(Cooked(door.Modes())) << "line editing and echo are back";

    // The last screen is printed once more after the full-screen mode has ended.
    const size_t leftFullScreen = door.output().rfind("\033[?1049l");
    ASSERT_NE(leftFullScreen, std::string::npos);
    EXPECT_NE(door.output().find("READY", leftFullScreen), std::string::npos)
        << door.output().substr(leftFullScreen);
  }
}

void LocalKeysOnlyThenReadyThenAnyKeyEnds() {
  platform::LocalKeysOnly();
  ReadyThenAnyKeyEnds();
}

TEST(DoorProcessOnTerminal, ALocalNodeAtTheSysopsScreenSaysNothingOfIt) {
  PtyDoor door(LocalKeysOnlyThenReadyThenAnyKeyEnds);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.WaitForOutput("READY")) << door.output();
  door.Type("q");
  ASSERT_TRUE(door.WaitForExit().has_value());
  EXPECT_EQ(door.output().find("nobody can type"), std::string::npos) << "the sysop can";
}

// Stopped by job control, the door gives the terminal back (line editing and
// echo, the normal screen) for the shell that takes it meanwhile, and takes
// it again, redrawn, once it is continued.
TEST(DoorProcessOnTerminal, AStopSignalGivesTheTerminalBackUntilTheDoorIsContinued) {
  for (int signo : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signo));
    PtyDoor door(ReadyThenAnyKeyEnds, "tty", "xterm-256color", 25, {}, /*asShellJob=*/true);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForOutput("READY")) << door.output();
    ASSERT_FALSE(Cooked(door.Modes()));
    door.Signal(signo);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      door.ReadSome(10);
      return door.Stopped();
    })) << "the door did not stop";
    EXPECT_TRUE(Cooked(door.Modes())) << "the terminal is given back while the door is stopped";
    const size_t left = door.output().rfind("\033[?1049l");
    ASSERT_NE(left, std::string::npos) << "the full-screen mode is left";

    door.Signal(SIGCONT);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      door.ReadSome(10);
      return !door.Stopped() && !Cooked(door.Modes()) &&
             door.output().find("READY", left) != std::string::npos;
    })) << "the door did not take the terminal again and redraw";
    door.Type("q");
    const std::optional<int> status = door.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 'q');
    EXPECT_TRUE(Cooked(door.Modes()));
  }
}

volatile bool g_spin = true;

void ReadyThenStuck() {
  platform::ConsoleWrite("READY");
  const uint32_t start = platform::TickCount();  // idle a moment: the screen is drawn
  while (platform::TickCount() - start < 3) platform::KeyPressed();
  ssize_t ignored = write(STDOUT_FILENO, "STUCK", 5);  // past the last look at the signals
  (void)ignored;
  while (g_spin) {
  }  // no interrupt point: no signal is ever looked at here
}

// A door stuck where it never looks at its signals: the BBS's SIGTERM does
// nothing, the same word again at once is taken as the same one, and another
// a second or more later kills it, the terminal given back.
TEST(DoorProcessOnTerminal, AStuckDoorIsKilledByTheNextSignalASecondLater) {
  PtyDoor door(ReadyThenStuck);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.WaitForOutput("STUCK")) << door.output();
  door.Signal(SIGTERM);
  door.Signal(SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  door.ReadSome(0);
  ASSERT_FALSE(door.WaitForExitWithin(std::chrono::milliseconds(200)).has_value())
      << "a signal right after the first killed the door";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  door.Signal(SIGTERM);
  const std::optional<int> status = door.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_TRUE(Cooked(door.Modes()));
}

TEST(DoorProcessOnTerminal, CrashStillGivesTheTerminalBack) {
  PtyDoor door(ReadyThenAbort);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.WaitForOutput("READY")) << door.output();
  door.Type("x");
  const std::optional<int> status = door.WaitForExit();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
  EXPECT_EQ(WTERMSIG(*status), SIGABRT);
  EXPECT_TRUE(Cooked(door.Modes()));
  EXPECT_NE(door.output().rfind("\033[?25h\033[?1049l"), std::string::npos);
}

TEST(DoorProcessOnTerminal, EverySignalThatEndsTheDoorGivesTheTerminalBack) {
  // SIGTERM and SIGHUP end through the exit chain; the others take their own
  // default action once the terminal is back.
  const int kThroughTheExitChain[] = {SIGTERM, SIGHUP};
  const int kTheirOwnEnd[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,   SIGIO,    SIGPWR,
                              SIGQUIT, SIGTRAP, SIGSYS,  SIGXCPU,   SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  std::vector<std::pair<int, bool>> rows;  // (signal, ends the process itself)
  for (int signo : kThroughTheExitChain) rows.emplace_back(signo, false);
  for (int signo : kTheirOwnEnd) rows.emplace_back(signo, true);
  for (const auto& [signo, killed] : rows) {
    SCOPED_TRACE(strsignal(signo));
    FileDir dir;
    PtyDoor door(ReadyWithARewriteUnderWay);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForOutput("READY")) << door.output();
    ASSERT_FALSE(Cooked(door.Modes()));
    EXPECT_EQ(Leftovers().size(), 1u) << "the rewrite is under way";
    door.Signal(signo);
    const std::optional<int> status = door.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
      EXPECT_EQ(WTERMSIG(*status), signo) << "the signal's own end";
      EXPECT_NE(door.output().rfind("\033[?25h\033[?1049l"), std::string::npos);
    } else {
      ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
      EXPECT_EQ(WEXITSTATUS(*status), 128 + signo);
    }
    EXPECT_TRUE(Cooked(door.Modes())) << "line editing and echo are back";
    EXPECT_EQ(dir.Content(), "old");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "no temporary file left";
  }
}

TEST(DoorProcessOnTerminal, AWritePastTheFileSizeLimitIsAWriteErrorStop) {
  FileDir dir;
  PtyDoor door(WritePastTheFileSizeLimit);
  ASSERT_TRUE(door.started());
  const std::optional<int> status = door.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "the door did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status << ": not killed by SIGXFSZ";
  EXPECT_EQ(WEXITSTATUS(*status), 101);
  EXPECT_NE(door.output().find("Runtime error 101"), std::string::npos) << door.output();
  EXPECT_TRUE(Cooked(door.Modes()));
  EXPECT_EQ(dir.Content(), "old");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST(DoorProcessOnTerminal, HiddenCursorAndBell) {
  PtyDoor door(HiddenCursorBellThenAnyKeyEnds);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.WaitForOutput("READY")) << door.output();
  ASSERT_TRUE(door.WaitForOutput("\a")) << "the bell reaches the terminal";
  EXPECT_NE(door.output().find("\033[?25l"), std::string::npos) << "the cursor is hidden";
  door.Type(" ");
  const std::optional<int> status = door.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

TEST(DoorProcessOnTerminal, HeadlessDoorEndsThroughItsExitChainToo) {
  // Without the full-screen terminal, Ctrl-C at the terminal arrives as SIGINT.
  const struct {
    const char* name;
    std::string keys;
    int signo;
    int exitCode;
  } kRows[] = {
      {"Ctrl-C is the break", "\x03", 0, 255},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    PtyDoor door(ReadyOnStandardErrorThenAnyKeyEnds, "none");
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForOutput("READY")) << door.output();
    EXPECT_TRUE(Cooked(door.Modes())) << "headless leaves the terminal alone";
    if (row.signo != 0) {
      door.Signal(row.signo);
    } else {
      door.Type(row.keys);
    }
    const std::optional<int> status = door.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), row.exitCode);
  }
}

TEST(DoorProcessOnTerminal, TerminalThatCannotBeDriven) {
  const struct {
    const char* screen;
    int exitCode;
    const char* seen;
  } kRows[] = {
      {"tty", 2, "VORLITH_SCREEN: cannot drive the terminal (TERM=no-such-terminal)"},
      {"auto", 128 + SIGTERM, "READY"},  // carries on without the screen, until the BBS stops it
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.screen);
    PtyDoor door(ReadyOnStandardErrorThenAnyKeyEnds, row.screen, "no-such-terminal");
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForOutput(row.seen)) << door.output();
    if (row.exitCode != 2) door.Signal(SIGTERM);
    const std::optional<int> status = door.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), row.exitCode);
    EXPECT_TRUE(Cooked(door.Modes()));
  }
}


TEST(DoorProcessOnTerminal, TerminalThatCannotShowTheScreen) {
  const struct {
    const char* name;
    const char* screen;
    const char* term;
    int rows;
    std::vector<std::pair<std::string, std::string>> env;
    const char* says;
  } kRows[] = {
      {"tty, TERM=dumb", "tty", "dumb", 25, {},
       "VORLITH_SCREEN: the sysop's terminal (TERM=dumb) cannot place the cursor, "
       "so it cannot show the screen\r\n"},
      {"auto, TERM=dumb", "auto", "dumb", 25, {},
       "(TERM=dumb) cannot place the cursor, so it cannot show the screen; "
       "running without the screen\r\n"},
      {"tty, 24 rows", "tty", "xterm-256color", 24, {},
       "VORLITH_SCREEN: the sysop's terminal is 80 columns by 24 rows; the screen needs 80 by 25\r\n"},
      {"auto, 79 columns", "auto", "xterm-256color", 25, {{"COLUMNS", "79"}},
       "is 79 columns by 25 rows; the screen needs 80 by 25; running without the screen\r\n"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    PtyDoor door(ReadyOnStandardErrorThenAnyKeyEnds, row.screen, row.term, row.rows, row.env);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForOutput(row.says)) << door.output();
    const bool carriesOn = std::string(row.screen) == "auto";
    if (carriesOn) {
      ASSERT_TRUE(door.WaitForOutput("READY")) << "without the screen";
      door.Signal(SIGTERM);
    }
    const std::optional<int> status = door.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), carriesOn ? 128 + SIGTERM : 2);
    EXPECT_TRUE(Cooked(door.Modes())) << "the terminal was never taken over";
    EXPECT_EQ(door.output().find("\033[?1049h"), std::string::npos)
        << "nor switched to a screen of its own";
  }
}

// --- Started in the background of the sysop's terminal ----------------------

// The door with its caller on standard input and output (a socket) and a
// controlling terminal whose foreground is another process group, as when a
// sysop starts it with `&`. What it wrote on standard error and how it ended;
// a door stopped by the terminal is killed and reported as exit code 99.
struct BackgroundRun {
  std::string stderrText;
  std::optional<int> status;
};

BackgroundRun RunInTheBackground(void (*program)(), const char* screen) {
  BackgroundRun run;
  int master = -1, slave = -1, caller[2] = {-1, -1}, err[2] = {-1, -1};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM, 0, caller) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "no pty, socket pair or pipe";
    return run;
  }
  const pid_t leader = fork();
  if (leader == 0) {
    // The session's leader owns the terminal and stays its foreground.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t door = fork();
    if (door == 0) {
      setpgid(0, 0);  // a group of its own: the background
      dup2(caller[0], STDIN_FILENO);
      dup2(caller[0], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int n = 2; n <= 8; ++n) unsetenv(("VORLITH_COM" + std::to_string(n)).c_str());
      setenv("VORLITH_COM1", "stdio", 1);
      setenv("VORLITH_SCREEN", screen, 1);
      setenv("TERM", "xterm-256color", 1);
      char name[] = "vorlith";
      char node[] = "1";
      char* argv[] = {name, node, nullptr};
      _exit(host::RunDoorProcess(2, argv, program));
    }
    int status = 0;
    if (waitpid(door, &status, WUNTRACED) != door) _exit(98);
    if (WIFSTOPPED(status)) {
      kill(door, SIGKILL);
      _exit(99);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  close(err[1]);
  close(slave);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p[2] = {{err[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(p, 2, 50) > 0) {
      char buf[512];
      if (p[0].revents & POLLIN) {
        const ssize_t n = read(err[0], buf, sizeof buf);
        if (n > 0) run.stderrText.append(buf, static_cast<size_t>(n));
      }
      if (p[1].revents & POLLIN) (void)!read(master, buf, sizeof buf);  // the terminal is never drawn on
    }
    int status = 0;
    if (waitpid(leader, &status, WNOHANG) == leader) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
  }
  if (!run.status) {
    kill(leader, SIGKILL);
    waitpid(leader, nullptr, 0);
  }
  for (int fd : {master, caller[0], caller[1], err[0]}) close(fd);
  return run;
}

void ReadyOnStandardErrorThenEnd() {
  platform::ReportFatalLine("READY");
  platform::Halt(0);
}

TEST(DoorProcessInTheBackground, TheTerminalIsLeftAloneAndNothingStopsTheDoor) {
  const struct {
    const char* screen;
    int exitCode;
    const char* seen;
  } kRows[] = {
      {"auto", 0, "READY"},  // runs without the screen
      {"tty", 2, "VORLITH_SCREEN: tty, but the door is not in the terminal's foreground"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.screen);
    const BackgroundRun run = RunInTheBackground(ReadyOnStandardErrorThenEnd, row.screen);
    ASSERT_TRUE(run.status.has_value()) << "the door did not end";
    EXPECT_NE(*run.status, 99) << "the terminal stopped the door";
    EXPECT_EQ(*run.status, row.exitCode) << run.stderrText;
    EXPECT_NE(run.stderrText.find(row.seen), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.stderrText.find('\n'), run.stderrText.size() - 1) << "one line";
  }
}

}  // namespace
}  // namespace host
