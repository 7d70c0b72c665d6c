// Running the FTN programs the network tests use (the tosser, the mailer) as
// the sysop's cron and the mailer's hooks run them: one run with a bound on
// its time, or a daemon started and stopped by the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
  int code = -1;          // the exit code; -1 when a signal or the time bound ended it
  bool timedOut = false;  // killed at the bound
  std::string output;     // standard output and error together
};

// Runs argv[0] (looked up on PATH) in `cwd` ("" for here) and waits at most
// `seconds` before it is killed.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd = "", int seconds = 60);

// A program that runs until stopped: its output goes to `logPath`. Stop()
// (and the destructor) ends it with SIGTERM, then SIGKILL after a bound, and
// reaps it, so no daemon outlives its test.
class Daemon {
 public:
  Daemon() = default;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() { Stop(); }

  bool Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logPath);
  void Stop();
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace testsupport
