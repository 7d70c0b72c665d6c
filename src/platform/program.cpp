// The program frame: arguments, environment, the end-of-program chain and the
// ways a program ends. An end unwinds by exception to RunProgram, so a door run
// inside a test process leaves nothing behind but its exit code.
#include "platform/program.h"

#include <string>

#include "platform/console.h"
#include "platform/pc/machine.h"

namespace platform {

ExitStep ExitProc = nullptr;

namespace {

// A step that keeps putting itself back at the head would run for ever; no real
// chain is anywhere near this long.
constexpr int kMaxExitSteps = 1000;

constexpr uint8_t kFatalLineAttr = 0x07;
// The longest the PC runs on after the program for its UARTs' last bytes: 17
// (a FIFO and the shift register) take 1.5 s at 110 bps.
constexpr uint64_t kHeldOutputLimitMicros = 2'000'000;

bool g_ending = false;

void RunExitChain() {
  for (int steps = 0; ExitProc != nullptr; ++steps) {
    if (steps == kMaxExitSteps) {
      ExitProc = nullptr;
      break;
    }
    ExitStep step = ExitProc;
    ExitProc = nullptr;
    step();
  }
}

}  // namespace

int ParamCount() { return static_cast<int>(TheMachine().config().args.size()); }

std::string ParamStr(int i) {
  if (i == 0) return "VORLITH";
  const auto& args = TheMachine().config().args;
  if (i < 0 || i > static_cast<int>(args.size())) return "";
  return args[static_cast<size_t>(i - 1)];
}

std::string GetEnv(std::string_view name) {
  const auto& env = TheMachine().config().env;
  const auto it = env.find(std::string(name));
  return it == env.end() ? std::string() : it->second;
}

void Halt(int code) {
  g_ending = true;
  TheMachine().program.exitCode = code;
  // A Halt from inside a running step lands here too: the rest of the chain runs
  // in this nested pass, and the throw then unwinds the outer one.
  RunExitChain();
  throw ProgramEnd{code};
}

void RunError(int code, std::string_view what, std::string_view file) {
  const std::string line =
      "Runtime error " + std::to_string(code) + ": " + std::string(what) + " (" + std::string(file) + ")";
  ReportLocalLine(line);
  Halt(code);
}

void ReportLocalLine(std::string_view line) {
  // Shown in light grey whatever colour the door left set (it may be black on
  // black), because the sysop has to be able to read it.
  const uint8_t savedAttr = TextAttr();
  SetTextAttr(kFatalLineAttr);
  if (WhereX() != 1) ConsoleWriteLn("");
  ConsoleWriteLn(line);
  SetTextAttr(savedAttr);
  ReportFatalLine(line);
}

void BreakStop() { Halt(255); }

void ReportFatalLine(std::string_view line) {
  Machine& m = TheMachine();
  if (m.program.fatalLineSink) m.program.fatalLineSink(std::string(line));
}

int RunProgram(const std::function<void()>& body) {
  Machine& m = TheMachine();
  ExitProc = nullptr;
  m.program.exitCode = 0;
  ConsoleInit();
  g_ending = false;
  int code = 0;
  try {
    body();
    g_ending = true;
    RunExitChain();
    code = m.program.exitCode;
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  // The ports are closed, but a UART still sends what it holds, as the chip
  // does with its interrupts off, before the host closes the line behind it.
  m.FinishHeldOutput(kHeldOutputLimitMicros);
  g_ending = false;
  return code;
}

bool ProgramEnding() { return g_ending; }

}  // namespace platform
