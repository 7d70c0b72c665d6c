// The program frame: the end-of-program chain on every kind of end, the exit
// code that the runner returns, the I/O error line, arguments and environment.
#include "platform/program.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/hw/uart_registers.h"
#include "platform/pc/com_port.h"
#include "support/line_peer.h"
#include "support/test_machine.h"

namespace {

using namespace platform;

// Three modules' exit steps, each installed the way a module does it: note the
// head, put its own step there, and put the noted head back when it runs.
std::string chainLog;
ExitStep savedByA, savedByB, savedByC;
int haltInB = -1;  // >= 0: step B halts with this code after putting the head back

void StepA() {
  ExitProc = savedByA;
  chainLog += 'A';
}
void StepB() {
  ExitProc = savedByB;
  chainLog += 'B';
  if (haltInB >= 0) Halt(haltInB);
}
void StepC() {
  ExitProc = savedByC;
  chainLog += 'C';
}

void InstallThreeSteps() {
  savedByA = ExitProc;
  ExitProc = StepA;
  savedByB = ExitProc;
  ExitProc = StepB;
  savedByC = ExitProc;
  ExitProc = StepC;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chainLog.clear();
    haltInB = -1;
    pc.machine.program.fatalLineSink = [this](const std::string& line) { fatalLines.push_back(line); };
  }

  testsupport::TestMachine pc;
  std::vector<std::string> fatalLines;
};

TEST_F(ProgramTest, EveryEndRunsTheChainLastInstalledFirst) {
  struct Row {
    const char* name;
    void (*end)();
    int code;
    bool bodyGoesOn;
  };
  const Row rows[] = {
      {"normal end", [] {}, 0, true},
      {"Halt", [] { Halt(3); }, 3, false},
      {"Halt 0", [] { Halt(0); }, 0, false},
      {"I/O error stop", [] { RunError(2, "File not found", "C:\\BBS\\CONFIG.1"); }, 2, false},
      {"Ctrl-Break stop", [] { BreakStop(); }, 255, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    chainLog.clear();
    bool gotPastEnd = false;
    const int code = RunProgram([&] {
      InstallThreeSteps();
      chainLog += "body ";
      r.end();
      gotPastEnd = true;
    });
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(pc.machine.program.exitCode, r.code);
    EXPECT_EQ(chainLog, "body CBA");
    EXPECT_EQ(ExitProc, nullptr);
    EXPECT_EQ(gotPastEnd, r.bodyGoesOn);
  }
}

TEST_F(ProgramTest, AHaltInsideAStepStillRunsTheRestOfTheChain) {
  for (int firstCode : {0, 5}) {
    SCOPED_TRACE(firstCode);
    chainLog.clear();
    haltInB = 7;
    const int code = RunProgram([&] {
      InstallThreeSteps();
      if (firstCode != 0) Halt(firstCode);
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(chainLog, "CBA");
  }
}

TEST_F(ProgramTest, AStepChangingTheExitCodeChangesWhatANormalEndReturns) {
  static Machine* machine;
  machine = &pc.machine;
  const int code = RunProgram([] { ExitProc = [] { machine->program.exitCode = 9; }; });
  EXPECT_EQ(code, 9);
}

TEST_F(ProgramTest, AStepThatPutsItselfBackCannotLoopForEver) {
  static int runs;
  runs = 0;
  static ExitStep self;
  self = [] {
    ++runs;
    ExitProc = self;
  };
  const int code = RunProgram([] { ExitProc = self; });
  EXPECT_EQ(code, 0);
  EXPECT_GT(runs, 1);
  EXPECT_LE(runs, 100000);
  EXPECT_EQ(ExitProc, nullptr);
}

TEST_F(ProgramTest, RunErrorShowsItsLineOnTheConsoleAndInTheSink) {
  struct Row {
    const char* name;
    std::string before;  // output already on the row where the cursor is
    int lineRow;
  };
  const Row rows[] = {
      {"cursor at column 1", "", 1},
      {"cursor in mid-row", "partial", 2},
  };
  const std::string line = "Runtime error 101: Disk write error (NVCAP1.CAP)";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fatalLines.clear();
    const int code = RunProgram([&] {
      ClrScr();
      ConsoleWrite(r.before);
      TextColor(0);  // the wall leaves black set after measuring a line
      RunError(101, "Disk write error", "NVCAP1.CAP");
    });
    EXPECT_EQ(code, 101);
    EXPECT_EQ(pc.ScreenRow(1).substr(0, r.before.size()), r.before);
    EXPECT_EQ(pc.ScreenRow(r.lineRow), line + std::string(80 - line.size(), ' '));
    EXPECT_NE(pc.Attr(r.lineRow, 1) & 0x0F, pc.Attr(r.lineRow, 1) >> 4 & 0x07) << "the line is readable";
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), r.lineRow + 1);
    EXPECT_EQ(fatalLines, std::vector<std::string>{line});
  }
}

TEST_F(ProgramTest, WithoutASinkAFatalLineGoesToTheConsoleOnly) {
  pc.machine.program.fatalLineSink = nullptr;
  const int code = RunProgram([] { RunError(5, "File access denied", "VORLITH.DAT"); });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(pc.ScreenRow(1).substr(0, 45), "Runtime error 5: File access denied (VORLITH.");
}

TEST_F(ProgramTest, OtherExceptionsPassThroughTheRunner) {
  EXPECT_THROW(RunProgram([] { throw std::runtime_error("not an end"); }), std::runtime_error);
}

// What a paced UART still holds when the program ends (its shift register and
// its holding register or FIFO) reaches the line at the line's rate, on every
// kind of end; a rate too slow for that within two seconds is not waited for.
TEST_F(ProgramTest, AfterTheProgramAUartSendsWhatItHoldsAtItsRate) {
  struct Row {
    const char* name;
    UartVariant variant;
    uint16_t divisor;
    const char* written;  // into THR at once, the FIFO on where there is one
    bool halt;
    const char* received;
    uint64_t micros;  // the PC's time after the end: the line time of the held bytes
  };
  constexpr uint64_t kChar2400 = 10 * 48 * 1'000'000ULL / 115200;  // 4166 us
  const Row rows[] = {
      {"16450 at 2400, Halt", UartVariant::k16450, 48, "ab", true, "ab", 2 * kChar2400},
      {"16550A FIFO at 2400, normal end", UartVariant::k16550A, 48, "abcdefghij", false,
       "abcdefghij", 10 * kChar2400},
      {"under 2 bps: two seconds, then the rest is dropped", UartVariant::k16550A, 0xFFFF, "abc",
       true, "", 2'000'000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::TestMachine tm;
    testsupport::ScriptedLinePeer peer;
    UartModel& u = WireComPort(tm.machine, 0, &peer, r.variant, true);
    u.Write(uart::reg::kLcr, uart::lcr::kDivisorLatch);
    u.Write(uart::reg::kDll, static_cast<uint8_t>(r.divisor & 0xFF));
    u.Write(uart::reg::kDlm, static_cast<uint8_t>(r.divisor >> 8));
    u.Write(uart::reg::kLcr, 0x03);
    u.Write(uart::reg::kFcr, uart::fcr::kEnable);
    const uint64_t start = tm.clock->NowMicros();
    const int code = RunProgram([&] {
      for (const char* c = r.written; *c; ++c) PortOut(0x3F8, static_cast<uint8_t>(*c));
      if (r.halt) Halt(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(peer.Received(), r.received);
    const uint64_t ran = tm.clock->NowMicros() - start;
    EXPECT_GE(ran, r.micros);
    EXPECT_LE(ran, r.micros + 1000);
  }
}

TEST_F(ProgramTest, TwoProgramsInARowStartAfresh) {
  const int first = RunProgram([] {
    InstallThreeSteps();
    Window(10, 10, 20, 12);
    TextColor(14);
    Halt(4);
  });
  EXPECT_EQ(first, 4);
  EXPECT_EQ(chainLog, "CBA");
  chainLog.clear();

  // A step left at the head by a program that died of another exception must
  // not run in the next one.
  EXPECT_THROW(RunProgram([] {
                 ExitProc = StepA;
                 savedByA = nullptr;
                 throw std::logic_error("broken");
               }),
               std::logic_error);
  chainLog.clear();

  int seenWindowTop = 0, seenAttr = 0;
  const int second = RunProgram([&] {
    seenWindowTop = WindowTop();
    seenAttr = TextAttr();
  });
  EXPECT_EQ(second, 0);
  EXPECT_EQ(pc.machine.program.exitCode, 0);
  EXPECT_EQ(chainLog, "");
  EXPECT_EQ(seenWindowTop, 1);
  EXPECT_EQ(seenAttr, 0x07);
  EXPECT_EQ(WindowBottom(), 25);
}

TEST(ProgramFrameTest, ParametersAndEnvironmentComeFromTheMachine) {
  MachineConfig config;
  config.args = {"7", "extra"};
  config.env = {{"SYSTEM", "C:\\BBS"}, {"EMPTY", ""}};
  testsupport::TestMachine pc(config);
  EXPECT_EQ(ParamCount(), 2);
  struct ParamRow {
    int i;
    const char* expected;
  };
  const ParamRow params[] = {{0, "VORLITH"}, {1, "7"}, {2, "extra"}, {3, ""}, {-1, ""}, {1000, ""}};
  for (const ParamRow& p : params) {
    SCOPED_TRACE(p.i);
    EXPECT_EQ(ParamStr(p.i), p.expected);
  }
  struct EnvRow {
    const char* name;
    const char* expected;
  };
  const EnvRow envs[] = {{"SYSTEM", "C:\\BBS"}, {"EMPTY", ""}, {"PATH", ""}, {"", ""}};
  for (const EnvRow& e : envs) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(GetEnv(e.name), e.expected);
  }
}

TEST(ProgramFrameTest, NoArgumentsMeansCountZero) {
  testsupport::TestMachine pc;
  EXPECT_EQ(ParamCount(), 0);
  EXPECT_EQ(ParamStr(1), "");
}

}  // namespace
