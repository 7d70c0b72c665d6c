// The bridge's log line a visit, caught on a syslog socket of the test's
// own (a unix datagram socket, as /dev/log is): who, on which node and line,
// how the visit ended, how long it took, whether the line was stored.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/host_files.h"
#include "support/node_tool_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;
using testsupport::ToolRun;

std::string DoorSys(const std::string& name) {
  std::string s;
  const std::string lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", name, "Anywhere",
                               "", "", "", "20", "1", "01/01/99", "1800", "30", "GR", "24"};
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class VisitLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wall_ = scratch_.path + "/wall";
    fs::create_directory(wall_);
    drop_ = scratch_.path + "/DOOR.SYS";
    testsupport::WriteFile(drop_, DoorSys("Jane \"JJ\" Caller"));
    socketPath_ = scratch_.path + "/log";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath_.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size());
    ASSERT_EQ(0, ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) << std::strerror(errno);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // A visit of the bridge (`tool`, the built one unless given) with `typed`
  // on standard input.
  ToolRun Visit(const std::vector<std::string>& args, const std::string& typed, const std::string& env = "",
                const std::string& tool = testsupport::NodeTool()) {
    std::string command = "printf " + ShellQuote(typed) + " | env -i PATH=/usr/bin:/bin VORLITH_SCREEN=none VORLITH_CONFIG= TMPDIR=" +
                          ShellQuote(scratch_.path) + " VORLITH_LOG_SOCKET=" + ShellQuote(socketPath_);
    if (const char* asan = getenv("ASAN_OPTIONS")) command += " ASAN_OPTIONS=" + ShellQuote(asan);
    command += " " + env + " " + ShellQuote(tool);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    const std::string err = scratch_.path + "/tool.err";
    const std::string out = testsupport::RunShell(command + " >/dev/null 2>" + ShellQuote(err) + "; echo $?");
    ToolRun r;
    r.code = std::atoi(out.c_str());
    r.err = testsupport::ReadFile(err);
    return r;
  }

  // Every datagram the bridge sent; it has ended, so all of them are waiting.
  std::vector<std::string> Received() {
    std::vector<std::string> got;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0) break;
      got.emplace_back(buf, static_cast<size_t>(n));
    }
    return got;
  }

  testsupport::ScratchDir scratch_;
  std::string wall_, drop_, socketPath_;
  int fd_ = -1;
};

TEST_F(VisitLogTest, AVisitIsOneLineWithItsCallerLineEndAndStore) {
  ToolRun stored = Visit({"run", drop_, "--wall", wall_, "--line", "stdio"}, "logged\r");
  ASSERT_EQ(0, stored.code) << stored.err;
  ToolRun empty = Visit({"run", drop_, "--wall", wall_, "--line", "stdio"}, "\r");
  ASSERT_EQ(0, empty.code) << empty.err;
  ToolRun historyOff = Visit({"run", drop_, "--wall", wall_, "--line", "stdio"}, "no history\r", "VORLITH_HISTORY=off");
  ASSERT_EQ(0, historyOff.code) << historyOff.err;

  const std::vector<std::string> got = Received();
  ASSERT_EQ(3u, got.size());
  // daemon.info, the program's name and pid, as syslog and journald read them.
  EXPECT_EQ(0u, got[0].find("<30>")) << got[0];
  EXPECT_NE(std::string::npos, got[0].find(" vorlith[")) << got[0];
  const std::string message = got[0].substr(got[0].find("]: ") + 3);
  const std::string head = "node 1 user \"Jane \\\"JJ\\\" Caller\" line \"stdio\": ended (exit 0) after ";
  EXPECT_EQ(0u, message.find(head)) << message;
  const std::string seconds = message.substr(head.size(), message.find(' ', head.size()) - head.size());
  EXPECT_TRUE(!seconds.empty() && seconds.find_first_not_of("0123456789") == std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(" s, line stored")) << message;
  EXPECT_TRUE(got[1].ends_with(" s, no line stored")) << got[1];
  EXPECT_TRUE(got[2].ends_with(" s, line stored")) << "the wall changed: " << got[2];
}

TEST_F(VisitLogTest, ARefusedVisitSaysWhy) {
  ToolRun r = Visit({"run", drop_, "--wall", scratch_.path + "/nowhere", "--line", "stdio"}, "\r");
  EXPECT_EQ(2, r.code);
  const std::vector<std::string> got = Received();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0u, got[0].find("<29>")) << "daemon.notice: " << got[0];
  EXPECT_NE(std::string::npos, got[0].find(": refused: \"--wall " + scratch_.path + "/nowhere: no such directory\""))
      << got[0];
}

TEST_F(VisitLogTest, TheLogCanBeTurnedOff) {
  ASSERT_EQ(0, Visit({"run", drop_, "--wall", wall_, "--line", "stdio"}, "quiet\r", "VORLITH_LOG=off").code);
  const std::string conf = scratch_.path + "/vorlith.conf";
  testsupport::WriteFile(conf, "VORLITH_LOG=off\n");
  ASSERT_EQ(0, Visit({"run", drop_, "--wall", wall_, "--line", "stdio", "--config", conf}, "quiet\r").code);
  EXPECT_TRUE(Received().empty());
  // The environment wins over the file here too.
  ASSERT_EQ(0, Visit({"run", drop_, "--wall", wall_, "--line", "stdio", "--config", conf}, "loud\r", "VORLITH_LOG=on").code);
  EXPECT_EQ(1u, Received().size());
}

// The door's end in words, from a stand-in door beside a copy of the bridge
// that exits as the real one can: a runtime error, Ctrl-Break, a signal.
TEST_F(VisitLogTest, TheDoorsExitCodeInWords) {
  const std::string bin = scratch_.path + "/bin";
  fs::create_directory(bin);
  fs::copy_file(testsupport::NodeTool(), bin + "/vorlith-node");
  struct Case {
    const char* exit;
    int code;
    const char* words;
  };
  const Case cases[] = {
      {"exit 5", 5, "runtime error 5 (Permission denied) (exit 5)"},
      {"exit 101", 101, "runtime error 101 (write failed) (exit 101)"},
      {"exit 255", 255, "stopped by the sysop's Ctrl-Break (exit 255)"},
      {"kill -KILL $$", 137, "killed by signal 9 (Killed) (exit 137)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    testsupport::WriteFile(bin + "/vorlith", std::string("#!/bin/sh\n") + c.exit + "\n");
    fs::permissions(bin + "/vorlith", fs::perms::owner_all);
    ToolRun r = Visit({"run", drop_, "--wall", wall_, "--line", "stdio"}, "\r", "", bin + "/vorlith-node");
    EXPECT_EQ(c.code, r.code) << r.err;
    const std::vector<std::string> got = Received();
    ASSERT_EQ(1u, got.size());
    EXPECT_NE(std::string::npos, got[0].find(std::string(": ") + c.words + " after ")) << got[0];
    EXPECT_NE(std::string::npos, got[0].find(", no line stored")) << got[0];
  }
}

// Whether the line was stored is read from the wall's own file, never through
// a link a stand-in door leaves in its place (to a file elsewhere that differs).
TEST_F(VisitLogTest, AWallReplacedByALinkIsNoStoredLine) {
  const std::string bin = scratch_.path + "/bin";
  fs::create_directory(bin);
  fs::copy_file(testsupport::NodeTool(), bin + "/vorlith-node");
  const std::string outside = scratch_.path + "/outside";
  testsupport::WriteFile(outside, "not the wall\r\n");
  testsupport::WriteFile(bin + "/vorlith", "#!/bin/sh\nrm -f " + ShellQuote(wall_ + "/vorlith.dat") + "\nln -s " +
                                               ShellQuote(outside) + " " + ShellQuote(wall_ + "/vorlith.dat") + "\n");
  fs::permissions(bin + "/vorlith", fs::perms::owner_all);
  ToolRun r = Visit({"run", drop_, "--wall", wall_, "--line", "stdio"}, "\r", "VORLITH_HISTORY=off", bin + "/vorlith-node");
  EXPECT_EQ(0, r.code) << r.err;
  const std::vector<std::string> got = Received();
  ASSERT_EQ(1u, got.size());
  EXPECT_NE(std::string::npos, got[0].find(", no line stored")) << got[0];
}

}  // namespace
