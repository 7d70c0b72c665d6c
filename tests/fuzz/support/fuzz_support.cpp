#include "fuzz/support/fuzz_support.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "doorkit/globals.h"
#include "doorkit/records.h"
#include "doorkit/startup.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/hardware.h"
#include "platform/program.h"
#include "screen/video.h"

namespace fuzz {

void CheckFailed(const char* cond, std::string_view what, const char* file, int line) {
  std::fprintf(stderr, "\nFUZZ CHECK FAILED: %.*s\n  %s\n  at %s:%d\n", static_cast<int>(what.size()),
               what.data(), cond, file, line);
  std::fflush(stderr);
  abort();
}

namespace {

// A target that crashes or times out leaves its directory behind: the next
// one clears those of processes that are gone (the name carries the pid).
void ClearLeftovers(const std::filesystem::path& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vorlith-fuzz-", 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + 13, nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

struct Scratch {
  Scratch() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    ClearLeftovers(base);
    std::string pattern = (base / ("vorlith-fuzz-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      abort();
    }
    path = pattern;
    owner = getpid();
  }
  ~Scratch() {
    // A forked child (libFuzzer's -fork mode) leaves the directory to its parent.
    if (getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
  pid_t owner;
};

}  // namespace

const std::string& ScratchDir() {
  static Scratch scratch;
  return scratch.path;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) CheckFailed("write", "the harness could not write " + path, __FILE__, __LINE__);
}

std::string ReadFileBytes(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  if (ok) *ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SinkLine::Attach(platform::UartModel* uart) {
  if (!uart) return;
  uart->SetDcd(true);
  uart->SetCts(true);
  uart->SetDsr(true);
}

KitMachine::KitMachine(const KitSetup& setup) {
  platform::MachineConfig config;
  config.rows = setup.rows;
  config.currentDir = ScratchDir();
  tm_ = std::make_unique<testsupport::TestMachine>(config);
  platform::ConsoleInit();
  screen::VideoInit();

  using namespace doorkit;
  ResetKitGlobals();
  NodeNumber = 1;
  DropFileRecord.SetString(drop::UserName, "Fuzz Caller");
  DropFileRecord.SetString(drop::EmulationCode, setup.ansi ? "ANS" : "ASC");
  DropFileRecord.SetBool(drop::LocalOnly, true);
  DropFileRecord.SetBool(drop::StatusBarOn, setup.statusBar);
  DropFileRecord.SetLong(drop::TimeLeftSecs, 3600);
  NodeConfigRecord.SetString(cfg::DropFileDir, ScratchDir());
  NodeConfigRecord.SetString(cfg::CaptureDir, ScratchDir());
  NodeConfigRecord.SetBool(cfg::LocalMono, setup.localMono);
  Emulation = setup.ansi ? "ANS" : "ASC";
  ScreenRows = static_cast<uint8_t>(platform::ScreenRowCount());
  platform::Window(1, setup.statusBar ? 3 : 1, 80, ScreenRows);
  LocalX = static_cast<uint8_t>(platform::WhereX());
  LocalY = static_cast<uint8_t>(platform::WindowTop() + platform::WhereY() - 1);
  StartTicks = ActivityTicks = StatusTicks = platform::TickCount();
}

KitMachine::~KitMachine() {
  if (doorkit::CaptureFile.fd >= 0) platform::Close(doorkit::CaptureFile);
  doorkit::ResetKitGlobals();
  tm_.reset();
}

void KitMachine::StartCapture() {
  using namespace doorkit;
  DropFileRecord.SetBool(drop::CaptureOn, true);
  platform::Assign(CaptureFile, ScratchDir() + "/NVCAP1.CAP");
  if (platform::Rewrite(CaptureFile) != 0)
    CheckFailed("Rewrite", "the harness could not create the capture file", __FILE__, __LINE__);
}

std::string KitMachine::StopCapture() {
  using namespace doorkit;
  DropFileRecord.SetBool(drop::CaptureOn, false);
  if (CaptureFile.fd < 0) return {};
  platform::Close(CaptureFile);
  return ReadFileBytes(ScratchDir() + "/NVCAP1.CAP");
}

std::string KitMachine::RowCells(int row) const {
  std::string cells(160, '\0');
  const uint16_t seg = tm_->machine.video.Segment();
  for (int i = 0; i < 160; ++i)
    cells[i] = static_cast<char>(tm_->machine.Peek(seg, static_cast<uint16_t>((row - 1) * 160 + i)));
  return cells;
}

namespace {
constexpr uint16_t kMark = 0xF00F;  // a blinking white-on-white form feed
}

void KitMachine::MarkRows(int first, int last) {
  const uint16_t seg = tm_->machine.video.Segment();
  for (int row = first; row <= last; ++row)
    for (int col = 0; col < 80; ++col)
      platform::VideoStore(seg, static_cast<uint16_t>((row - 1) * 160 + col * 2), kMark);
}

bool KitMachine::RowsStillMarked(int first, int last) const {
  const uint16_t seg = tm_->machine.video.Segment();
  for (int row = first; row <= last; ++row) {
    for (int col = 0; col < 80; ++col) {
      const auto off = static_cast<uint16_t>((row - 1) * 160 + col * 2);
      if (tm_->machine.Peek(seg, off) != (kMark & 0xFF) || tm_->machine.Peek(seg, off + 1) != kMark >> 8)
        return false;
    }
  }
  return true;
}

}  // namespace fuzz
