// Starting the door for a visit and waiting for it: the program found beside
// this one or on PATH, started without a shell, its end passed on as this
// program's exit code. SIGTERM and SIGHUP sent to the bridge go on to the
// door; Ctrl-C and Ctrl-\ from the terminal reach the door by themselves.
#pragma once

#include <string>
#include <vector>

namespace node {

// The door program `vorlith`: beside this program first, else the first on
// PATH; empty when there is none.
std::string FindDoorProgram();

// Catches SIGTERM, SIGHUP, SIGINT and SIGQUIT (each unless it is ignored)
// so the bridge always gets to clean up; call before anything is made.
void CatchEndingSignals();
// The first of SIGTERM or SIGHUP received so far, or 0.
int EndingSignal();

// Runs `program` with `args` (argv[1..]) and `env` in `cwd` and waits for it.
// The door gets SIGHUP, a hang-up, if this program dies before it.
// Its exit code, or 128 + the signal that ended it; -1 with `error` when it
// could not be started.
int RunDoor(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& cwd, std::string& error);

}  // namespace node
