// make demo's script in a terminal window: with room for the sysop's screen it
// shows it; in a terminal of fewer than 25 rows it says so at once and runs the
// visit as a caller on that terminal, where a line typed is stored.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/door_process.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;

// tools/run-demo.sh on a pseudo-terminal of `rows` by 80, with a build
// directory of its own (copies of the programs) in the scratch directory.
class DemoRun {
 public:
  DemoRun(const std::string& build, int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      const std::string script = std::string(VORLITH_SOURCE_DIR) + "/tools/run-demo.sh";
      execl("/bin/sh", "sh", script.c_str(), build.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~DemoRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }

  bool WaitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || !ReadSome()) return false;
    }
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(master_, keys.data(), keys.size())); }
  std::optional<int> WaitExit() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadSome();
    }
    return std::nullopt;
  }
  const std::string& output() const { return output_; }

 private:
  bool ReadSome() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 100) < 0) return false;
    if (!(p.revents & (POLLIN | POLLHUP))) return true;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string output_;
};

// A build directory holding copies of the programs, in the scratch directory.
std::string BuildCopy(const testsupport::ScratchDir& scratch) {
  if (scratch.path.empty()) return {};
  const std::string build = scratch.path + "/build";
  fs::create_directory(build);
  for (const std::string& program : {testsupport::NodeTool(), testsupport::DoorBinary()})
    fs::copy_file(program, build + "/" + fs::path(program).filename().string());
  return build;
}

TEST(DemoScriptTest, ATerminalTooSmallForTheSysopsScreenRunsTheVisitAsACaller) {
  testsupport::ScratchDir scratch;
  const std::string build = BuildCopy(scratch);
  ASSERT_FALSE(build.empty());

  DemoRun demo(build, 24);
  ASSERT_TRUE(demo.started());
  ASSERT_TRUE(demo.WaitFor("this terminal is 80 by 24")) << demo.output();
  EXPECT_EQ(0u, demo.output().find("The sysop's screen needs 80 columns by 25 rows")) << "first";
  ASSERT_TRUE(demo.WaitFor(std::string(testsupport::kInputPrompt))) << demo.output();
  EXPECT_EQ(std::string::npos, demo.output().find("nobody can type")) << demo.output();
  demo.Type("from a small terminal\r");
  const std::optional<int> code = demo.WaitExit();
  ASSERT_TRUE(code.has_value()) << demo.output();
  EXPECT_EQ(0, *code) << demo.output();
  const std::string wall = testsupport::ReadFile(build + "/demo/vorlith.dat");
  EXPECT_TRUE(wall.ends_with("from a small terminal\r\n")) << wall;
}

TEST(DemoScriptTest, ATerminalOf25RowsGetsTheSysopsScreen) {
  testsupport::ScratchDir scratch;
  const std::string build = BuildCopy(scratch);
  ASSERT_FALSE(build.empty());

  DemoRun demo(build, 25);
  ASSERT_TRUE(demo.started());
  ASSERT_TRUE(demo.WaitFor("SecLvl:")) << "the status bar: " << demo.output();
  EXPECT_EQ(std::string::npos, demo.output().find("needs 80 columns by 25 rows"));
  ASSERT_TRUE(demo.WaitFor(std::string(testsupport::kInputPrompt))) << demo.output();
  demo.Type("\r");  // an empty line leaves
  const std::optional<int> code = demo.WaitExit();
  ASSERT_TRUE(code.has_value()) << demo.output();
  EXPECT_EQ(0, *code) << demo.output();
}

}  // namespace
