// What the fuzz targets share: a check that stops the run with a message (the
// fuzzer keeps the input that made it fail), a private scratch directory, and a
// fresh emulated PC with the door kit as start-up leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc/machine.h"
#include "platform/pc/uart_model.h"
#include "support/test_machine.h"

// A property of the input that must hold. Unlike assert it is never compiled
// out, and it names what failed.
#define FUZZ_CHECK(cond, what)                                          \
  do {                                                                  \
    if (!(cond)) fuzz::CheckFailed(#cond, what, __FILE__, __LINE__);    \
  } while (0)

namespace fuzz {

[[noreturn]] void CheckFailed(const char* cond, std::string_view what, const char* file, int line);

// A directory of this process's own (on a RAM disk when there is one), made on
// first use and removed when the process ends.
const std::string& ScratchDir();
// Writes `bytes` to `path`, replacing the file.
void WriteFileBytes(const std::string& path, std::string_view bytes);
// The whole file, or nullopt-like empty with `ok` false when it cannot be read.
std::string ReadFileBytes(const std::string& path, bool* ok = nullptr);

// A line that takes what the UART sends and says the caller is there.
class SinkLine : public platform::LineSide {
 public:
  void Attach(platform::UartModel* uart) override;
  void Transmit(uint8_t byte) override { sent += static_cast<char>(byte); }
  std::string sent;
};

// Reads the input from the front: each call takes what is left or a default.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string_view Rest() {
    std::string_view rest(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
    pos_ = size_;
    return rest;
  }
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The door kit for a local caller, as the kit's start-up leaves it: console and
// video started, kit globals at program start, records filled for the caller,
// the console window below the status bar when it is on.
struct KitSetup {
  bool ansi = true;
  bool statusBar = false;
  bool localMono = false;
  int rows = 25;
};

class KitMachine {
 public:
  explicit KitMachine(const KitSetup& setup);
  ~KitMachine();
  testsupport::TestMachine& tm() { return *tm_; }
  // Turns capture on: every byte meant for the caller goes to the capture file.
  void StartCapture();
  // Closes the capture file and returns what it holds.
  std::string StopCapture();
  // 80 characters of a screen row, and its attributes.
  std::string Row(int row) const { return tm_->ScreenRow(row); }
  std::string RowCells(int row) const;  // character and attribute bytes, 160 of them
  // Fills rows first..last (from 1, may lie past the screen) with a pattern no
  // output writes, so a test can see later that nothing touched them.
  void MarkRows(int first, int last);
  bool RowsStillMarked(int first, int last) const;

 private:
  std::unique_ptr<testsupport::TestMachine> tm_;
};

}  // namespace fuzz
