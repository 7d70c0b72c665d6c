// The program frame: arguments, environment, the end-of-program chain, and the
// ways a program ends. Ending unwinds to RunProgram once the chain has run, so
// the whole door can run inside a test and run again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The end-of-program chain: each module saves the current head and puts its own
// step there; a step puts the saved head back before doing its work. The chain
// runs until the head is empty, on every end.
using ExitStep = void (*)();
extern ExitStep ExitProc;

int ParamCount();
std::string ParamStr(int i);  // 1-based; "" beyond ParamCount
std::string GetEnv(std::string_view name);  // "" when unset

// Runs the chain, then unwinds to RunProgram, which returns `code`.
[[noreturn]] void Halt(int code);
// The runtime's I/O error stop: "Runtime error N: what (file)" on the local
// console, then Halt(N).
[[noreturn]] void RunError(int code, std::string_view what, std::string_view file);
// The Ctrl-Break stop: Halt(255).
[[noreturn]] void BreakStop();
// A line the door prints on the local console at a fatal end; headless it also
// goes to standard error (through the machine's fatalLineSink).
void ReportFatalLine(std::string_view line);
// A line for the sysop on the local console, in light grey on a row of its own;
// headless it also goes to standard error. RunError shows its line this way.
void ReportLocalLine(std::string_view line);

// Runs `body` as the program on the current machine: resets the chain and the
// console, runs body, then the chain (on a normal return too). Returns the exit
// code. A ProgramEnd thrown by Halt stops here and nowhere else.
int RunProgram(const std::function<void()>& body);
// The program's end is under way: its body has returned or Halt was called,
// and RunProgram has not returned yet. What comes now changes no exit code.
bool ProgramEnding();

struct ProgramEnd {
  int code;
};

}  // namespace platform
